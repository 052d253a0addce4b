// A small CODESYS project served by a PLC, and the listing its start page
// converts to: the in-process test and the test through the real library
// hold both to the same lines.
#pragma once

#include <string>
#include <vector>

namespace cdstest {

inline const std::string kProjectVisuIni =
    "<?xml version=\"1.0\"?>\n<visu-ini-file><download-id>5</download-id><variablelist>"
    "<variable name=\".PLC_PRG.Speed\">0,0,2,3</variable><variable name=\".PLC_PRG.A\">0,2,1,0</variable>"
    "<variable name=\".PLC_PRG.B\">0,3,1,0</variable></variablelist></visu-ini-file>\n";

inline const std::vector<const char *> kProjectVariables = {"plc_prg.speed", "plc_prg.a", "plc_prg.b"};

inline const std::string kProjectMain =
    "<?xml version=\"1.0\"?>\n<visualisation><size>641,481</size>\n"
    "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>10,10,110,40</rect>"
    "<has-frame-color>true</has-frame-color><frame-color>0,0,255</frame-color></element>\n"
    "<element type=\"button\"><rect>10,50,110,80</rect><text-format>Go</text-format>"
    "<expr-tap-var><expr><var>.PLC_PRG.Speed</var></expr></expr-tap-var></element>\n"
    "<element type=\"group\"><rect>200,200,300,300</rect>"
    "<expr-invisible><expr><var>.PLC_PRG.A</var><var>.PLC_PRG.B</var><op>AND</op></expr></expr-invisible>"
    "<element type=\"reference\"><rect>0,0,100,100</rect><name>Sub</name></element>\n"
    "</element>\n</visualisation>\n";

inline const std::string kProjectSub =
    "<?xml version=\"1.0\"?>\n<visualisation><size>101,101</size>\n"
    "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,50,50</rect></element>\n"
    "</visualisation>\n";

inline const std::vector<std::string> kProjectListing = {
    // The rectangle, the button with its tap,
    "P 1 20 10,10 100x30",
    "A k36 t3 3: 3: -",
    "A k45 t0 3: 3: -",
    "R k75 3: -",
    "P 3 22 10,50 102x32",
    "A k2 t0 1:plc_prg.speed 3:1 -",
    "A k40 t0 3: 3:200 -",
    "A k2 t1 1:plc_prg.speed 3:0 -",
    "A k36 t3 3: 3: -",
    "R k1 3:Go -",
    "R k76 3: -",
    "R k75 3: -",
    // the group, its invisibility computed in front of it, and the
    // referenced page inside it, scaled into the reference's frame.
    "G{",
    "P 6 27 201,201 30x30",
    "A k21 t2 5:$BS12_g_hideRes.0 3:AND P1:plc_prg.a P1:plc_prg.b -",
    "A k2 t3 5:$BS5_dummy 3:0 -",
    "P 1 20 202,202 100x100",
    "A k36 t3 3: 3: -",
    "A k45 t0 3: 3: -",
    "A k15 t3 3: 3: (3 5:$BS12_g_hideRes.0 3:0)",
    "R k75 3: -",
    "R k2 3: (3 5:$BS12_g_hideRes.0 3:0)",
    "G}",
};

} // namespace cdstest

// A generated view in a real browser: headless Chromium (Debian's
// chromium, which must be installed) loads a host page from a peer on
// 127.0.0.1 whose browser-side library is a recording stand-in, and the view
// in an iframe of it; the page's DOM after loading tells what the view did.
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/html5_view.h"
#include "editor/loopback_peer.h"
#include "html5_test_util.h"
#include "view_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// The iframe is part of this page, so onload runs after the view has loaded and its registerSVG
// call is in the log. The handler then adds the computed visibility of each group and the
// background's fill, and writes it all into the "out" element, one entry per line with a newline
// at both ends, so a test can search for whole lines. If the handler fails on the way, the text
// stays "not loaded".
const char *const kHostPage = R"HTML(<!DOCTYPE html>
<html><head><script>
var log = [];
window._TXIntern = {
    VIEW_GAIN_FOCUS: 1, VIEW_LOST_FOCUS: 2, DRAW_OBJECT: 3,
    registerSVG: function (inst, win, doc, element, notify, repaint, gain, lost, getArr, ppos, name, w, h) {
        log.push('registerSVG ' + inst + ' ' + name + ' ' + w + ' ' + h + ' entries ' + getArr().length +
                 ' element ' + (element !== null) + ' ppos ' + ppos);
    },
    mP: function (o) { return {notify: function () { return 0; }}; },
    onSvgWindowError: function (m) { log.push('onSvgWindowError ' + m); },
    destorySVG: function () {}
};
window.onload = function () {
    var doc = document.getElementById('view').contentDocument;
    var groups = doc.getElementsByTagName('g');
    for (var i = 0; i < groups.length; i++)
        log.push('group ' + groups[i].id + ' ' + doc.defaultView.getComputedStyle(groups[i]).visibility);
    var background = doc.documentElement.getElementsByTagName('rect')[0];
    log.push('background ' + background.getAttribute('fill') + ' ' +
             doc.defaultView.getComputedStyle(background).fill);
    document.getElementById('out').textContent = '\n' + log.join('\n') + '\n';
};
</script></head>
<body><pre id="out">not loaded</pre><iframe id="view" src="v_vad.svg#inst3" width="800" height="480"></iframe></body></html>
)HTML";

class Browser : public ptest::PainterTest {
  protected:
    // The base set-up goes first; the RAM disk and the painter bound here are set on top of its
    // state.
    void SetUp() override {
        PainterTest::SetUp();
        h5test::bindInjectingRamDisk();
        viewtest::registerTestPainter();
    }
};

} // namespace

TEST_F(Browser, AViewRegistersItsPaintersAndShowsThem) {
    // The middle rectangle has the test painter's hidden height.
    viewtest::writeRectPage("v.vad", {{10, 10, 20, 10}, {40, 10, 20, viewtest::kHiddenHeight}, {70, 10, 20, 10}});
    ASSERT_EQ(VM_loadVadFile("v.vad", 1, 0), 0);
    // Set before the emit: the result is read back below as "v_vad.svg", the name the iframe asks
    // for.
    safe_strncpy(VMEmit.viewName, "v.vad", sizeof VMEmit.viewName);
    ASSERT_EQ(SE_VM_emit(), 1);
    // Declared before the peer, whose handler holds it by reference, so it outlives the peer. The
    // SVG type makes the browser parse the view as an SVG document, in which the host script can
    // find its groups.
    const std::map<std::string, std::pair<std::string, std::string>> files = {
        {"/host.html", {"text/html", kHostPage}}, {"/v_vad.svg", {"image/svg+xml", lvltest::fakeFile("v_vad.svg")}}};
    lvltest::LoopbackPeer peer;
    peer.respond([&files](const std::string &request) {
        // Takes the path between the first two spaces: in "GET /host.html HTTP/1.1" start is 4 and
        // the next space is at 14, which gives the 10 characters "/host.html". A browser keeps the
        // fragment to itself, so "#inst3" is not in the path.
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        const auto found = files.find(path);
        // Whatever else the browser asks for, such as an icon, gets an empty answer.
        if (found == files.end())
            return lvltest::LoopbackPeer::Answer{{{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}},
                                                 lvltest::LoopbackPeer::End::Close};
        const std::string &body = found->second.second;
        return lvltest::LoopbackPeer::Answer{{{"HTTP/1.1 200 OK\r\nContent-Type: " + found->second.first +
                                               "\r\nContent-Length: " + std::to_string(body.size()) +
                                               "\r\nConnection: close\r\n\r\n" + body}},
                                             lvltest::LoopbackPeer::End::Close};
    });
    srvtest::TempDir dir;
    const std::string out = dir.file("dom.html");
    // The browser's own traffic (updates, accounts, safe browsing) would look
    // names up and leave the machine: it is switched off, and every name
    // fails in the browser itself; the peer is an address, never looked up.
    const int status = std::system(("timeout 60 chromium --headless --no-sandbox --disable-gpu "
                                    "--disable-background-networking --disable-component-update "
                                    "--disable-sync --disable-default-apps --disable-extensions "
                                    "--disable-domain-reliability --no-first-run --no-pings "
                                    "--host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' "
                                    "--virtual-time-budget=5000 --user-data-dir='" + dir.file("profile") +
                                    "' --dump-dom http://" + peer.host() + "/host.html >'" + out +
                                    "' 2>/dev/null").c_str());
    const std::string dom = srvtest::readFile(out);
    // The status is a wait status, so the exit code counts only after a normal exit. A run cut off
    // by timeout gives 124, a missing chromium 127.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "chromium: " << status << dom;
    char hidden[H5_ID_SIZE];
    char shown[H5_ID_SIZE];
    // Indexes follow the order of the rectangles: 1 is the middle one, 0 the first.
    SVGE_generatePainterObjectIdStr(1, hidden);
    SVGE_generatePainterObjectIdStr(0, shown);
    // Three entries: the hidden rectangle is registered too. "inst3" comes from the fragment of
    // the iframe's address.
    EXPECT_NE(dom.find("\nregisterSVG inst3 v 800 480 entries 3 element true ppos null\n"), std::string::npos) << dom;
    // Only the start of the line is searched for, so an error with any text fails the test.
    EXPECT_EQ(dom.find("\nonSvgWindowError "), std::string::npos) << dom;
    EXPECT_NE(dom.find("\ngroup " + std::string(hidden) + " hidden\n"), std::string::npos) << dom;
    EXPECT_NE(dom.find("\ngroup " + std::string(shown) + " visible\n"), std::string::npos) << dom;
    // The first value is the attribute as written, the second the computed style, which browsers
    // give in rgb() form. An attribute of "#102030" would match only the second.
    EXPECT_NE(dom.find("\nbackground rgb(16, 32, 48) rgb(16, 32, 48)\n"), std::string::npos) << dom;
}

// The demo as ./run.sh lays it out, in a temporary folder: the demo's HMI
// folder copied whole, the browser library and Debian's jquery.js in the
// editor's install folder, the demo's PLC variables; the real server and
// editor library of the harness (Hmi) run over it.
import fs from 'node:fs';
import path from 'node:path';

import { Hmi, INSTALL } from './hmi.mjs';

const env = (name) => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set (the tests run through ctest or tests/browser/run.sh)`);
    return value;
};

export class DemoHmi extends Hmi {
    // Lays out the run folder as ./run.sh does: the demo's own files are
    // refreshed, what the server and the editor wrote stays.
    async prepare() {
        const source = env('VARN_SOURCE_DIR');
        fs.copyFileSync(env('VARN_SERVER_EXE'), this.file('VarnWebServer'));
        fs.chmodSync(this.file('VarnWebServer'), 0o755);
        fs.copyFileSync(env('VARN_LVL_LIBRARY'), this.file('lvwebeditor.so'));
        fs.cpSync(path.join(source, 'demo', 'HMI'), this.file('HMI'), { recursive: true });
        const install = this.file(INSTALL);
        for (const name of ['hmi_min.js', 'hmi_worker.js'])
            fs.copyFileSync(path.join(source, 'browser', name), path.join(install, name));
        fs.copyFileSync('/usr/share/javascript/jquery/jquery.js', path.join(install, 'jquery.js'));
        fs.copyFileSync(path.join(source, 'demo', 'plc_vars.csv'), this.file('plc_vars.csv'));
    }
}

// The demo as ./run.sh lays it out, in a temporary folder: the demo's HMI
// folder, the browser library and Debian's jquery.js put in by the run
// command's own script (scripts/install-demo.sh), the demo's PLC variables;
// the real server and editor library of the harness (Hmi) run over it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Hmi } from './hmi.mjs';

const env = (name) => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set (the tests run through ctest or tests/browser/run.sh)`);
    return value;
};

export class DemoHmi extends Hmi {
    async prepare() {
        fs.copyFileSync(env('VARN_SERVER_EXE'), this.file('VarnWebServer'));
        fs.chmodSync(this.file('VarnWebServer'), 0o755);
        fs.copyFileSync(env('VARN_LVL_LIBRARY'), this.file('lvwebeditor.so'));
        fs.copyFileSync(path.join(env('VARN_SOURCE_DIR'), 'demo', 'plc_vars.csv'), this.file('plc_vars.csv'));
        this.refresh();
    }

    // The demo's own files again, as ./run.sh puts them in before every
    // start: what the server and the editor wrote stays.
    refresh() {
        execFileSync(path.join(env('VARN_SOURCE_DIR'), 'scripts', 'install-demo.sh'), [this.dir], { stdio: 'pipe' });
    }

    // A restart as ./run.sh makes it: the server stopped, the demo's own
    // files put in again, the server started.
    async restart() {
        await this.stop();
        this.refresh();
        await this.start();
    }

    // The server runs as nobody from now on (setpriv), so that a folder
    // made read-only refuses its writes although the tests run as root;
    // the run folder becomes nobody's.
    runAsNobody() {
        fs.renameSync(this.file('VarnWebServer'), this.file('VarnWebServer.bin'));
        fs.writeFileSync(this.file('VarnWebServer'), '#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup ' +
            '--clear-groups "$(dirname "$0")/VarnWebServer.bin" "$@"\n');
        fs.chmodSync(this.file('VarnWebServer'), 0o755);
        const own = (p) => {
            fs.chownSync(p, 65534, 65534);
            if (fs.statSync(p).isDirectory()) for (const name of fs.readdirSync(p)) own(path.join(p, name));
        };
        fs.chmodSync(this.dir, 0o755);
        own(this.dir);
    }
}

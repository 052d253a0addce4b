// A temporary HMI: the real VarnWebServer with the real lvwebeditor.so in a
// temporary folder on a free 127.0.0.1 port, the stand-in PLC runtime's
// variables from a file of ours (RTSS_SIM_VARS), and a project "demo" made
// and built through the editor's own commands from the pages that
// browser_fixture_pages writes. The browser library (browser/*.js) and
// Debian's jquery.js are copied into the editor's install folder, from
// where opening the project copies them beside the built views.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const env = (name) => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set (the tests run through ctest or tests/browser/run.sh)`);
    return value;
};

export const INSTALL = 'HMI/txdefault/webeditor';
export const WORKING = 'HMI/txdefault/webeditor/working';
export const WEB = '/txdefault/webeditor/working';

// The PLC variables every HMI starts with (name, type, value).
export const PLC_VARS = [
    ['Temp', 'INT', '21'],
    ['Level', 'INT', '25'],
    ['Hide', 'INT', '0'],
    ['Label', 'STRING', '"start"'],
];

const SETTINGS = '<?xml version="1.0" encoding="UTF-8"?>\r\n<VarnWebServ>\r\n<version>114</version>\r\n' +
    '<alarm_logger_enable>0</alarm_logger_enable>\r\n<trend_logger_enable>0</trend_logger_enable>\r\n' +
    '<basic_enable>0</basic_enable>\r\n</VarnWebServ>\r\n';

// What the editor's install folder needs and nothing of ours ships yet: the
// project templates (a project's container-init script must define co_itq,
// which its HTML5 page names).
const TEMPLATE_STAND_INS = {
    'InteriorProject.tcr': '#!-- PPO FILE GENERATED FROM Ostrel  Travenix Web-KVANT\n#!-- N = 0\n',
    'InteriorProject.itq': '',
    'InteriorProject_itq.js': 'var co_itq = {\n};\n',
};

export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls until check() gives a truthy value or the deadline passes; the last
// value (falsy on a time-out).
export async function waitFor(check, timeoutMs, stepMs = 20) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        let value;
        try {
            value = await check();
        } catch {
            value = undefined;
        }
        if (value || Date.now() >= end) return value;
        await sleep(stepMs);
    }
}

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.unref();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

function run(exe, args, timeoutMs) {
    return new Promise((resolve, reject) => {
        const child = spawn(exe, args, { stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        child.stdout.on('data', (d) => (out += d));
        child.stderr.on('data', (d) => (out += d));
        const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
        child.on('exit', (code) => {
            clearTimeout(timer);
            code === 0 ? resolve(out) : reject(new Error(`${exe} exited ${code}: ${out}`));
        });
    });
}

export class Hmi {
    constructor() {
        this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'varn-browser-'));
        this.port = 0;
        this.server = null;
        this.out = '';
    }

    file(name) {
        return path.join(this.dir, name);
    }

    url(pathName) {
        return `http://127.0.0.1:${this.port}${pathName}`;
    }

    // Lays out the folder: server, library, settings, the install folder's
    // files and the PLC variables (extra rows after PLC_VARS).
    async prepare(extraVars = []) {
        fs.copyFileSync(env('VARN_SERVER_EXE'), this.file('VarnWebServer'));
        fs.chmodSync(this.file('VarnWebServer'), 0o755);
        fs.copyFileSync(env('VARN_LVL_LIBRARY'), this.file('lvwebeditor.so'));
        fs.writeFileSync(this.file('VarnWebServ.xml'), SETTINGS);
        const install = this.file(INSTALL);
        fs.mkdirSync(this.file(WORKING), { recursive: true });
        const source = env('VARN_SOURCE_DIR');
        // The product's own install folder first (editor pages, templates
        // once they ship), then the test pages over it.
        const shipped = path.join(source, 'demo', INSTALL);
        for (const name of fs.readdirSync(shipped)) {
            const from = path.join(shipped, name);
            if (fs.statSync(from).isFile()) fs.copyFileSync(from, path.join(install, name));
        }
        for (const [name, text] of Object.entries(TEMPLATE_STAND_INS))
            if (!fs.existsSync(path.join(install, name))) fs.writeFileSync(path.join(install, name), text);
        await run(env('VARN_FIXTURE_PAGES'), [install], 30000);
        // A library file not written yet stands as a comment, so that the
        // project still builds and the browser shows what is missing.
        for (const name of ['hmi_min.js', 'hmi_worker.js']) {
            const from = path.join(source, 'browser', name);
            if (fs.existsSync(from)) fs.copyFileSync(from, path.join(install, name));
            else fs.writeFileSync(path.join(install, name), `// browser/${name} is missing\n`);
        }
        fs.copyFileSync('/usr/share/javascript/jquery/jquery.js', path.join(install, 'jquery.js'));
        this.writeVars(extraVars);
    }

    // The stand-in PLC runtime's variables (PLC_VARS, then the rows
    // given), read at the server's start.
    writeVars(extraVars = []) {
        const rows = [...PLC_VARS, ...extraVars].map((r) => r.join(';'));
        fs.writeFileSync(this.file('plc_vars.csv'), rows.join('\n') + '\n');
    }

    // Starts the server (on the same port again after a stop) and waits
    // until the editor library answers.
    async start() {
        if (this.port === 0) this.port = await freePort();
        const child = spawn(this.file('VarnWebServer'), [String(this.port)], {
            cwd: this.dir,
            env: { ...process.env, RTSS_SIM_VARS: this.file('plc_vars.csv') },
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        this.server = child;
        child.stdout.on('data', (d) => (this.out += d));
        child.stderr.on('data', (d) => (this.out += d));
        const ready = await waitFor(async () => (await this.readEditor('probe')) === '0', 15000, 50);
        if (!ready) throw new Error(`the server did not start on ${this.port}:\n${this.out.slice(-3000)}`);
    }

    async stop() {
        const child = this.server;
        if (child === null) return;
        this.server = null;
        if (child.exitCode !== null) return;
        const exited = new Promise((resolve) => child.on('exit', resolve));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(timer);
    }

    async dispose() {
        await this.stop();
        fs.rmSync(this.dir, { recursive: true, force: true });
    }

    async get(pathName) {
        const answer = await fetch(this.url(pathName), { signal: AbortSignal.timeout(5000) });
        return { status: answer.status, body: await answer.text() };
    }

    // The value CGIs; names and values are sent URL-encoded.
    async readVal(name) {
        return (await this.get(`/cgi-bin/readVal.exe?${encodeURIComponent(name)}`)).body;
    }

    async writeVal(name, value) {
        return (await this.get(`/cgi-bin/writeVal.exe?${encodeURIComponent(name)}+${encodeURIComponent(value)}`)).body;
    }

    readEditor(name) {
        return this.readVal(`WREL.${name}`);
    }

    writeEditor(name, value) {
        return this.writeVal(`WREL.${name}`, value);
    }

    // The project "demo" with the views main, second and MsgBox (the
    // message box is a view of the project so that the build writes its
    // SVG view), built through the editor's commands.
    async buildProject(views = ['main', 'second', 'MsgBox']) {
        await this.writeEditor('projectName[0', 'demo');
        await this.writeEditor('numberOfProjects', '1');
        await this.writeEditor('openProject', 'demo');
        // A view is named in the slot after the last, then counted.
        for (let i = 0; i < views.length; ++i) {
            await this.writeEditor(`currentProjectViewName[${i}`, views[i]);
            await this.writeEditor('currentProjectNumberOfViews', String(i + 1));
        }
        // The pages into the working folder once their views are named
        // (naming a new view removes its old files). Not saved through the
        // editor, which may reorder the objects.
        for (const v of views) fs.copyFileSync(this.file(`${INSTALL}/${v}.vad`), this.file(`${WORKING}/${v}.vad`));
        await this.writeEditor('Open', `${views[0]}.vad`);
        await this.writeEditor('buildAll', '1');
        for (const v of views)
            if (!fs.existsSync(this.file(`${WORKING}/${v}_vad.svg`)))
                throw new Error(`the build wrote no ${v}_vad.svg:\n${this.out.slice(-3000)}`);
        if (!fs.existsSync(this.file(`${WORKING}/entry.html`))) throw new Error('the build wrote no entry.html');
    }

    // The editor surface in a start page of its own: until the product
    // ships the editor's start page, the built entry.html with the surface
    // view (loadCatalogP, the gallery of the editor's default mode) in place
    // of the main view, beside the editor's pages in the install folder.
    // The editor is initialised (a surface without a page: a page opened
    // later comes as a delta).
    async openSurface() {
        await this.writeEditor('initWebHMIEditor', '1');
        const entry = fs.readFileSync(this.file(`${WORKING}/entry.html`), 'latin1');
        const page = entry.replace('src="demo_itq.js"', 'src="InteriorProject_itq.js"')
            .replace(/Travenix\.LoadView\("#TX_View_001", "[^"]*"\)/, 'Travenix.LoadView("#TX_View_001", "loadCatalogP")');
        fs.writeFileSync(this.file(`${INSTALL}/surface.html`), page, 'latin1');
        fs.copyFileSync(this.file(`${WORKING}/MsgBox_vad.svg`), this.file(`${INSTALL}/MsgBox_vad.svg`));
        return '/txdefault/webeditor/surface.html';
    }

    // The refresh period the built start page gives the library (ms).
    period() {
        const entry = fs.readFileSync(this.file(`${WORKING}/entry.html`), 'latin1');
        const found = /\bPeriod: (\d+),/.exec(entry);
        return found ? Number(found[1]) : 1000;
    }
}

// A prepared, started HMI with the built project (views as buildProject
// takes them).
export async function builtHmi(extraVars = [], views = undefined) {
    const hmi = new Hmi();
    try {
        await hmi.prepare(extraVars);
        await hmi.start();
        await hmi.buildProject(views);
    } catch (e) {
        await hmi.dispose();
        throw e;
    }
    return hmi;
}

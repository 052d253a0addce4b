// Debian's chromium, headless, driven by puppeteer-core (which never
// downloads a browser). The browser's own traffic (updates, accounts, safe
// browsing, ...) is switched off and every host name fails inside the
// browser, so nothing but the test's server on 127.0.0.1 is reached.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { waitFor } from './hmi.mjs';

const CHROMIUM = process.env.VARN_CHROMIUM || '/usr/bin/chromium';

const ARGS = [
    '--no-sandbox', // CI runs as root
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-default-apps',
    '--disable-extensions',
    '--disable-domain-reliability',
    '--no-first-run',
    '--no-pings',
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    '--window-size=1024,768',
];

export async function launch() {
    return puppeteer.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: ARGS,
        defaultViewport: { width: 1024, height: 768 },
        protocolTimeout: 60000,
    });
}

// A page that records what went wrong on it (console errors, uncaught
// exceptions, failed requests and answers of 400 and above) and the path of
// every request.
export async function openPage(browser) {
    const page = await browser.newPage();
    const problems = { console: [], exceptions: [], failed: [], status: [] };
    page.on('console', (m) => {
        if (m.type() === 'error') problems.console.push(m.text());
    });
    page.on('pageerror', (e) => problems.exceptions.push(String(e && e.message ? e.message : e)));
    page.on('requestfailed', (r) => problems.failed.push(`${r.url()} ${r.failure() ? r.failure().errorText : ''}`));
    page.on('response', (r) => {
        if (r.status() >= 400) problems.status.push(`${r.status()} ${r.url()}`);
    });
    page.problems = problems;
    // The paths of every request, in order.
    page.paths = [];
    page.on('request', (r) => page.paths.push(new URL(r.url()).pathname));
    return page;
}

// Where a failing test keeps its screenshot: the build folder's "failed"
// folder (VARN_BROWSER_ARTIFACTS), else a folder beside the tests.
export function artifactsDir() {
    const dir = process.env.VARN_BROWSER_ARTIFACTS || path.join(import.meta.dirname, '..', 'failed');
    fs.mkdirSync(dir, { recursive: true });
    return dir;
}

// Runs body(); when it throws, keeps a screenshot of the page (and the
// frames' DOM) under the test's name and throws on.
export async function keepingScreenshot(page, name, body) {
    try {
        return await body();
    } catch (e) {
        const base = path.join(artifactsDir(), name.replace(/[^A-Za-z0-9_-]+/g, '_'));
        try {
            await page.screenshot({ path: `${base}.png`, fullPage: true });
            const doms = [];
            for (const f of page.frames()) doms.push(`<!-- ${f.url()} -->\n${await f.content()}`);
            fs.writeFileSync(`${base}.html`, doms.join('\n\n'));
            fs.writeFileSync(`${base}.problems.json`, JSON.stringify(page.problems, null, 2));
        } catch {
            // the page itself may be gone; the test's own failure counts
        }
        const p = page.problems;
        const seen = [...p.exceptions, ...p.console, ...p.failed, ...p.status];
        if (seen.length > 0 && e instanceof Error) e.message += `\n(on the page: ${seen.slice(0, 8).join(' | ')})`;
        throw e;
    }
}

// The frame showing the view (its SVG file name without "_vad.svg"), or
// undefined.
export function viewFrame(page, view) {
    return page.frames().find((f) => !f.detached && new URL(f.url(), 'http://x/').pathname.endsWith(`/${view}_vad.svg`));
}

export async function waitForViewFrame(page, view, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const frame = viewFrame(page, view);
        if (frame) {
            const ready = await frame.evaluate(() => document.readyState === 'complete').catch(() => false);
            if (ready) return frame;
        }
        if (Date.now() > end) throw new Error(`no frame of the view ${view}: ${page.frames().map((f) => f.url())}`);
        await new Promise((r) => setTimeout(r, 25));
    }
}

// The frame of a view that the library may load anew (the editor surface
// after a full reload gets a new frame): every call goes to the view's
// current frame, and a call that its frame's going away broke is made
// again on the new one.
export async function liveViewFrame(page, view, timeoutMs = 10000) {
    let current = await waitForViewFrame(page, view, timeoutMs);
    const fresh = async () => {
        if (current.detached) current = await waitForViewFrame(page, view, timeoutMs);
        return current;
    };
    return new Proxy({}, {
        get(_, name) {
            if (name === 'then') return undefined; // not a promise
            return async (...args) => {
                for (let tries = 0; ; ++tries) {
                    const frame = await fresh();
                    try {
                        return await frame[name](...args);
                    } catch (e) {
                        if (tries >= 2 || !frame.detached) throw e;
                    }
                }
            };
        },
    });
}

// The group of painter i in the frame, in the page's coordinates (the
// frame's offset added): its bounding box and whether it is shown.
export async function groupOnPage(frame, index) {
    const inFrame = await frame.evaluate((i) => {
        const g = document.getElementById(`tx_obj_${i}`);
        if (!g) return null;
        const r = g.getBoundingClientRect();
        let shown = true;
        for (let e = g; e && e.nodeType === 1; e = e.parentNode) {
            const s = getComputedStyle(e);
            if (s.visibility === 'hidden' || s.display === 'none' || s.opacity === '0') shown = false;
        }
        return { x: r.x, y: r.y, width: r.width, height: r.height, shown };
    }, index);
    if (inFrame === null) return null;
    const element = await frame.frameElement();
    const offset = element ? await element.boundingBox() : { x: 0, y: 0 };
    return { ...inFrame, x: inFrame.x + offset.x, y: inFrame.y + offset.y };
}

// Presses and releases the mouse at the middle of painter i's group.
export async function click(page, frame, index) {
    const g = await groupOnPage(frame, index);
    if (!g) throw new Error(`no group tx_obj_${index}`);
    await page.mouse.click(g.x + g.width / 2, g.y + g.height / 2, { delay: 30 });
}

// Opens a second instance of the view "main" in a host div of its own and
// answers the page's frames of that view once both are there (null after
// the deadline).
export async function openSecondMain(page, timeoutMs = 5000) {
    await page.evaluate(() => {
        const host = document.createElement('div');
        host.id = 'TX_View_002';
        host.className = 'TXViews';
        document.body.appendChild(host);
        Travenix.LoadView('#TX_View_002', 'main');
    });
    return waitFor(() => {
        const frames = page.frames().filter((f) => !f.isDetached() && f.url().includes('/main_vad.svg'));
        return frames.length === 2 ? frames : null;
    }, timeoutMs);
}

// Holds the page still through DevTools, as a window whose tab sleeps: its
// scripts (and so its refreshes) stop at the next one that would run.
// Answers once the page has stopped, with the function that lets it go on.
export async function holdPage(page, timeoutMs = 5000) {
    const cdp = await page.target().createCDPSession();
    await cdp.send('Debugger.enable');
    const paused = new Promise((resolve) => cdp.once('Debugger.paused', resolve));
    await cdp.send('Debugger.pause');
    let timer;
    const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('the page did not stop')), timeoutMs);
    });
    try {
        await Promise.race([paused, late]);
    } finally {
        clearTimeout(timer);
    }
    return async () => {
        await cdp.send('Debugger.resume');
        await cdp.send('Debugger.disable');
        await cdp.detach();
    };
}

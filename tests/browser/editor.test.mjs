// The editor in the browser, driven by the mouse (and the keyboard where a
// person types a name) as a person drives it: a project and a view made
// from the editor's own pages, three objects placed from the gallery,
// moved, resized and bound through the property panel, saved, built, found
// again after a restart, and the built page live. The test never writes an
// editor command itself; it reads the editor's state only from the pages.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';

import { groupOnPage, keepingScreenshot, launch, openPage, waitForViewFrame } from './lib/browser.mjs';
import { DemoHmi } from './lib/demo.mjs';
import { WEB, WORKING, sleep, waitFor } from './lib/hmi.mjs';
import { boxMismatch, group } from './lib/view.mjs';

const START = '/txdefault/webeditor/InteriorProject.html';
const SURFACE = 'loadCatalog';
// Surface object i + 2 is object i of the edited page (the deselection
// background and its line come first).
const ON_SURFACE = 2;
const VARIABLE = 'PLC_PRG.iTankLevel'; // a PLC variable of the demo (Varlist.csv)

// Where the objects end up: dropped at their places (the editor's grid of
// 10 px keeps them), the rectangle then moved by 100, 40 and made 60, 30
// larger by its corner.
const RECT = { x: 200, y: 140, width: 180, height: 110 };
const VALUE = { x: 100, y: 300, width: 120, height: 28 };
const BUTTON = { x: 400, y: 300, width: 120, height: 40 };

function noProblems(page) {
    const p = page.problems;
    return [...p.exceptions, ...p.console, ...p.failed, ...p.status];
}

// The shown painter of a view whose text (or value source) is the given
// one, its box in the view's coordinates; null when none is shown.
async function findPainter(frame, { text = null, source = null, minX = -1e9, maxX = 1e9 }) {
    return frame.evaluate((text, source, minX, maxX) => {
        for (const p of window.PObjArr || []) {
            if (!p || typeof p.box !== 'function') continue;
            const g = document.getElementById(`tx_obj_${p.oId}`);
            if (!g) continue;
            const named = (s) => s && s.name === source;
            if (source !== null && !named(p.psrc) && !named(p.esrc)) continue;
            if (text !== null && g.textContent.trim() !== text) continue;
            let shown = true;
            for (let e = g; e && e.nodeType === 1; e = e.parentNode) {
                const s = getComputedStyle(e);
                if (s.visibility === 'hidden' || s.display === 'none') shown = false;
            }
            const b = p.box();
            if (!shown || b.x < minX || b.x > maxX) continue;
            return { id: p.oId, x: b.x, y: b.y, w: b.w, h: b.h, text: g.textContent.trim() };
        }
        return null;
    }, text, source, minX, maxX);
}

async function frameOffset(frame) {
    const element = await frame.frameElement();
    const b = await element.boundingBox();
    return { x: b.x, y: b.y };
}

describe('the editor driven by the mouse', () => {
    let hmi, browser, page, period;

    before(async () => {
        hmi = new DemoHmi();
        await hmi.prepare();
        await hmi.start();
        browser = await launch();
    });

    after(async () => {
        if (browser) await browser.close();
        if (hmi) await hmi.dispose();
    });

    async function open(path) {
        if (page) await page.close();
        page = await openPage(browser);
        // The surface holds the edited page and the gallery below it.
        await page.setViewport({ width: 1100, height: 1000 });
        await page.goto(hmi.url(path), { waitUntil: 'load', timeout: 15000 });
    }

    // A step: its screenshot is kept when it fails; nothing may have gone
    // wrong on the page by its end.
    async function step(name, body) {
        await keepingScreenshot(page, name, async () => {
            await body();
            assert.deepEqual(noProblems(page), [], 'console errors or failed requests');
        });
    }

    async function shown(frame, what, ms = 5000) {
        const found = await waitFor(() => findPainter(frame, what), ms, 50);
        assert.ok(found, `nothing shows ${JSON.stringify(what)}`);
        return found;
    }

    async function clickOn(frame, what) {
        const p = await shown(frame, what);
        const o = await frameOffset(frame);
        await page.mouse.click(o.x + p.x + p.w / 2, o.y + p.y + p.h / 2, { delay: 30 });
        return p;
    }

    // Presses at a view point, moves there in steps and releases.
    async function drag(frame, from, to) {
        const o = await frameOffset(frame);
        await page.mouse.move(o.x + from.x, o.y + from.y);
        await page.mouse.down();
        for (let i = 1; i <= 8; ++i)
            await page.mouse.move(o.x + from.x + ((to.x - from.x) * i) / 8, o.y + from.y + ((to.y - from.y) * i) / 8);
        await page.mouse.up();
    }

    // Clicks a field and types into the editor's keypad.
    async function typeInto(frame, what, text) {
        await clickOn(frame, what);
        const input = await page.waitForSelector('#TX_KeypadInput', { visible: true, timeout: 3000 });
        await input.click({ clickCount: 3 });
        await page.keyboard.press('End');
        await page.keyboard.down('Shift');
        await page.keyboard.press('Home');
        await page.keyboard.up('Shift');
        await page.keyboard.type(text);
        await page.keyboard.press('Enter');
        await page.waitForSelector('#TX_KeypadInput', { hidden: true, timeout: 3000 });
    }

    async function showsText(frame, what, text, ms = 5000) {
        const ok = await waitFor(async () => {
            const p = await findPainter(frame, what);
            return p && p.text === text;
        }, ms, 50);
        const last = await findPainter(frame, what);
        assert.ok(ok, `${JSON.stringify(what)} shows ${last ? JSON.stringify(last.text) : 'nothing'}, not ${text}`);
    }

    // The page object's box on the surface, once it stands at the place.
    async function standsAt(surface, index, want) {
        const at = () => group(surface, index + ON_SURFACE);
        const ok = await waitFor(async () => boxMismatch(await at(), want, 2) === '', 5000, 50);
        assert.ok(ok, `surface object ${index}: ${boxMismatch(await at(), want, 2)}`);
    }

    async function projectsPage() {
        const start = await waitForViewFrame(page, 'StartPage1');
        await clickOn(start, { text: 'Projects' });
        return waitForViewFrame(page, 'Projects');
    }

    let surface;

    it('makes project p1 with its view v1 from the project page', async () => {
        await open(START);
        await step('project', async () => {
            const projects = await projectsPage();
            await typeInto(projects, { source: 'WREL.projectName[0' }, 'p1');
            await showsText(projects, { source: 'WREL.projectName[0' }, 'p1');
            await clickOn(projects, { text: 'Add', maxX: 500 });
            await clickOn(projects, { text: 'Open', maxX: 500 });
            await showsText(projects, { source: 'WREL.currentProjectName' }, 'p1');
            // A new project starts with a first view; v1 is added after it
            // and the first removed.
            await showsText(projects, { source: 'WREL.currentProjectViewName[0' }, 'view1.vad');
            await typeInto(projects, { source: 'WREL.currentProjectViewName[1' }, 'v1');
            await showsText(projects, { source: 'WREL.currentProjectViewName[1' }, 'v1.vad');
            await clickOn(projects, { text: 'Add', minX: 500 });
            await shown(projects, { text: 'Delete', minX: 500 });
            await clickOn(projects, { text: 'Delete', minX: 500 });
            await showsText(projects, { source: 'WREL.currentProjectViewName[0' }, 'v1.vad');
            const edits = await projects.evaluate(() => [...document.querySelectorAll('g[id^=tx_obj_]')]
                .filter((g) => g.textContent.trim() === 'Edit' && getComputedStyle(g).visibility !== 'hidden').length);
            assert.equal(edits, 1, 'one view is listed');
            await clickOn(projects, { text: 'Edit', minX: 500 });
            surface = await waitForViewFrame(page, SURFACE);
        });
    });

    it('places a rectangle, a text field and a button from the gallery by drag and drop', async () => {
        await step('place', async () => {
            for (const [index, kind, at] of [[0, 'Rectangle', { x: 100, y: 100 }], [1, 'Value', VALUE], [2, 'Button', BUTTON]]) {
                const cell = await shown(surface, { text: kind, minX: -1, maxX: 1024 });
                await drag(surface, { x: cell.x + cell.w / 2, y: cell.y + cell.h / 2 }, at);
                // Its place on the surface holds another object (an overlay
                // button) until the editor has added it.
                const near = (g) => g && Math.abs(g.x - at.x) <= 2 && Math.abs(g.y - at.y) <= 2 && g.width > 0;
                const ok = await waitFor(async () => near(await group(surface, index + ON_SURFACE)), 5000, 50);
                const g = await group(surface, index + ON_SURFACE);
                assert.ok(ok, `${kind} stands at ${g ? `${g.x},${g.y}` : 'no place'}, not ${at.x},${at.y}`);
            }
            await standsAt(surface, 1, VALUE);
            await standsAt(surface, 2, BUTTON);
        });
    });

    it('moves the rectangle by dragging it and resizes it by its corner', async () => {
        await step('move', async () => {
            const r = await group(surface, ON_SURFACE);
            await drag(surface, { x: r.x + r.width / 2, y: r.y + r.height / 2 },
                { x: r.x + r.width / 2 + 100, y: r.y + r.height / 2 + 40 });
            await standsAt(surface, 0, { x: RECT.x, y: RECT.y, width: r.width, height: r.height });
            const corner = { x: RECT.x + r.width - 3, y: RECT.y + r.height - 3 };
            await drag(surface, corner, { x: corner.x + RECT.width - r.width, y: corner.y + RECT.height - r.height });
            await standsAt(surface, 0, RECT);
        });
    });

    it('binds the text field to a PLC variable and the button to write 7 to Temp1', async () => {
        await step('bind', async () => {
            const source = 'WREL.configDlgIndex[0', value = 'WREL.configDlgIndex[1';
            const field = await group(surface, 1 + ON_SURFACE);
            const o = await frameOffset(surface);
            await page.mouse.click(o.x + field.x + 10, o.y + field.y + 10, { delay: 30 });
            await showsText(surface, { source }, 'Temp1');
            await clickOn(surface, { text: VARIABLE });
            await showsText(surface, { source }, VARIABLE);
            const button = await group(surface, 2 + ON_SURFACE);
            await page.mouse.click(o.x + button.x + 10, o.y + button.y + 10, { delay: 30 });
            await showsText(surface, { source: value }, '1');
            await typeInto(surface, { source }, 'Temp1');
            await showsText(surface, { source }, 'Temp1');
            await typeInto(surface, { source: value }, '7');
            await showsText(surface, { source: value }, '7');
        });
    });

    it('saves and builds the page', async () => {
        await step('build', async () => {
            await clickOn(surface, { text: 'Save' });
            assert.ok(await waitFor(() => fs.existsSync(hmi.file(`${WORKING}/v1.vad`)), 5000, 50), 'no v1.vad saved');
            await clickOn(surface, { text: 'Build' });
            assert.ok(await waitFor(async () => (await hmi.get(`${WEB}/entry.html`)).status === 200 &&
                (await hmi.get(`${WEB}/v1_vad.svg`)).status === 200, 10000, 100), 'the build wrote no entry.html');
            period = hmi.period();
        });
    });

    it('finds p1 with its view as saved after a restart', async () => {
        await hmi.stop();
        hmi.refresh();
        await hmi.start();
        await open(START);
        await step('restart', async () => {
            const projects = await projectsPage();
            await showsText(projects, { source: 'WREL.projectName[0' }, 'p1');
            await showsText(projects, { source: 'WREL.currentProjectViewName[0' }, 'v1.vad');
            await clickOn(projects, { text: 'Edit', minX: 500 });
            surface = await waitForViewFrame(page, SURFACE);
            await standsAt(surface, 0, RECT);
            await standsAt(surface, 1, VALUE);
            await standsAt(surface, 2, BUTTON);
        });
    });

    it('runs the built page: the objects in place, the value live, the button writing 7', async () => {
        await open(`${WEB}/entry.html`);
        await step('entry', async () => {
            const view = await waitForViewFrame(page, 'v1');
            for (const [index, want] of [[0, RECT], [1, VALUE], [2, BUTTON]]) {
                const g = await waitFor(async () => {
                    const got = await group(view, index);
                    return got && boxMismatch(got, want, 3) === '' ? got : null;
                }, 3000, 50);
                assert.ok(g, `object ${index}: ${boxMismatch(await group(view, index), want, 3)}`);
            }
            await hmi.writeVal(VARIABLE, '4321');
            const written = Date.now();
            assert.ok(await waitFor(async () => (await group(view, 1)).text.includes('4321'), 2 * period + 250, 20),
                `after ${Date.now() - written} ms the text field shows ${(await group(view, 1)).text}`);
            await hmi.writeVal('Temp1', '0');
            const b = await groupOnPage(view, 2);
            await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2, { delay: 30 });
            assert.ok(await waitFor(async () => (await hmi.readVal('Temp1')) === '7', 3000, 50),
                `Temp1 is ${await hmi.readVal('Temp1')}`);
            await sleep(period);
        });
    });
});

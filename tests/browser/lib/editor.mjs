// A person at the editor: the mouse (and the keyboard where a name is
// typed) on the editor's pages in the browser, and what the pages show,
// read from the painters the library drew. Nothing here writes an editor
// command.
import assert from 'node:assert/strict';

import { keepingScreenshot, liveViewFrame, openPage, waitForViewFrame } from './browser.mjs';
import { waitFor } from './hmi.mjs';
import { boxMismatch, group } from './view.mjs';

export const START = '/txdefault/webeditor/InteriorProject.html';
export const SURFACE = 'loadCatalog';
// Surface object i + 2 is object i of the edited page (the deselection
// background and its line come first).
export const ON_SURFACE = 2;

// The shown painter of a view whose text (or value source) is the given
// one, its box in the view's coordinates; null when none is shown.
export async function findPainter(frame, { text = null, source = null, minX = -1e9, maxX = 1e9 }) {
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

export class Person {
    constructor(hmi, browser) {
        this.hmi = hmi;
        this.browser = browser;
        this.page = null;
    }

    // Waits until the surface shows the editor's last rebuild and has had
    // its values since, as a person looks before the next click: a surface
    // being loaded anew takes no click. Returns that rebuild's count.
    async caughtUp(view = SURFACE, ms = 8000) {
        const now = Number(await this.hmi.readEditor('isModifiedCounter'));
        const seen = () => this.page.evaluate((name) => {
            const host = document.querySelector(`[data-tx-view="${name}"]`);
            return host && { modified: Number(host.getAttribute('data-tx-modified')), state: host.getAttribute('data-tx-state') };
        }, view);
        assert.ok(await waitFor(async () => {
            const s = await seen();
            return s && s.modified === now && s.state === 'ready';
        }, ms, 50), `the surface shows ${JSON.stringify(await seen())}, not rebuild ${now}`);
        return now;
    }

    async open(path) {
        if (this.page) await this.page.close();
        this.page = await openPage(this.browser);
        // The surface holds the edited page and the gallery below it.
        await this.page.setViewport({ width: 1100, height: 1000 });
        await this.page.goto(this.hmi.url(path), { waitUntil: 'load', timeout: 15000 });
    }

    // A step: its screenshot is kept when it fails; nothing may have gone
    // wrong on the page by its end.
    async step(name, body) {
        await keepingScreenshot(this.page, name, async () => {
            await body();
            const p = this.page.problems;
            assert.deepEqual([...p.exceptions, ...p.console, ...p.failed, ...p.status], [],
                'console errors or failed requests');
        });
    }

    async shown(frame, what, ms = 5000) {
        const found = await waitFor(() => findPainter(frame, what), ms, 50);
        assert.ok(found, `nothing shows ${JSON.stringify(what)}`);
        return found;
    }

    async clickOn(frame, what) {
        const p = await this.shown(frame, what);
        await this.clickAt(frame, { x: p.x + p.w / 2, y: p.y + p.h / 2 });
        return p;
    }

    async clickAt(frame, at) {
        const o = await frameOffset(frame);
        await this.page.mouse.click(o.x + at.x, o.y + at.y, { delay: 30 });
    }

    // Presses at a view point, moves to the other in steps and releases.
    async drag(frame, from, to) {
        const o = await frameOffset(frame);
        const mouse = this.page.mouse;
        await mouse.move(o.x + from.x, o.y + from.y);
        await mouse.down();
        for (let i = 1; i <= 8; ++i)
            await mouse.move(o.x + from.x + ((to.x - from.x) * i) / 8, o.y + from.y + ((to.y - from.y) * i) / 8);
        await mouse.up();
    }

    // Clicks a field and types into the editor's keypad, replacing its text.
    async typeInto(frame, what, text) {
        await this.clickOn(frame, what);
        const keys = this.page.keyboard;
        const input = await this.page.waitForSelector('#TX_KeypadInput', { visible: true, timeout: 3000 });
        await input.click();
        await keys.press('End');
        await keys.down('Shift');
        await keys.press('Home');
        await keys.up('Shift');
        await keys.type(text);
        await keys.press('Enter');
        await this.page.waitForSelector('#TX_KeypadInput', { hidden: true, timeout: 3000 });
    }

    async showsText(frame, what, text, ms = 5000) {
        const ok = await waitFor(async () => {
            const p = await findPainter(frame, what);
            return p && p.text === text;
        }, ms, 50);
        const last = await findPainter(frame, what);
        assert.ok(ok, `${JSON.stringify(what)} shows ${last ? JSON.stringify(last.text) : 'nothing'}, not ${text}`);
    }

    // Waits until page object i stands at the box on the surface.
    async standsAt(surface, index, want) {
        const at = () => group(surface, index + ON_SURFACE);
        const ok = await waitFor(async () => boxMismatch(await at(), want, 2) === '', 5000, 50);
        assert.ok(ok, `surface object ${index}: ${boxMismatch(await at(), want, 2)}`);
    }

    // Drags a kind from the gallery onto the page; it becomes page object
    // index, its upper left corner where it dropped.
    async place(surface, kind, index, at) {
        const cell = await this.shown(surface, { text: kind, minX: -1, maxX: 1024 });
        await this.drag(surface, { x: cell.x + cell.w / 2, y: cell.y + cell.h / 2 }, at);
        // Its place on the surface holds another object (an overlay button)
        // until the editor has added it.
        const near = (g) => g && Math.abs(g.x - at.x) <= 2 && Math.abs(g.y - at.y) <= 2 && g.width > 0;
        const ok = await waitFor(async () => near(await group(surface, index + ON_SURFACE)), 5000, 50);
        const g = await group(surface, index + ON_SURFACE);
        assert.ok(ok, `${kind} stands at ${g ? `${g.x},${g.y}` : 'no place'}, not ${at.x},${at.y}`);
    }

    async projectsPage() {
        const start = await waitForViewFrame(this.page, 'StartPage1');
        await this.clickOn(start, { text: 'Projects' });
        return waitForViewFrame(this.page, 'Projects');
    }

    // Names the first project, adds and opens it; its first view is listed.
    async makeProject(projects, name) {
        await this.typeInto(projects, { source: 'WREL.projectName[0' }, name);
        await this.showsText(projects, { source: 'WREL.projectName[0' }, name);
        await this.clickOn(projects, { text: 'Add', maxX: 500 });
        await this.clickOn(projects, { text: 'Open', maxX: 500 });
        await this.showsText(projects, { source: 'WREL.currentProjectName' }, name);
        await this.showsText(projects, { source: 'WREL.currentProjectViewName[0' }, 'view1.vad');
    }

    // Clicks the swatch of the colour under the panel's label; the panel
    // then rings it.
    async pickColour(surface, label, colour) {
        const found = await waitFor(() => findSwatch(surface, label, colour), 5000, 50);
        assert.ok(found, `no ${colour} swatch under ${label}`);
        await this.clickAt(surface, { x: found.x + found.w / 2, y: found.y + found.h / 2 });
        const ringed = await waitFor(async () => (await findSwatch(surface, label, colour))?.ringed, 5000, 50);
        assert.ok(ringed, `the ${colour} swatch under ${label} is not shown as the object's colour`);
    }

    // Opens the listed view in the editor: the surface.
    async edit(projects) {
        await this.clickOn(projects, { text: 'Edit', minX: 500 });
        return liveViewFrame(this.page, SURFACE);
    }
}

// The swatch of a colour (`rgb(r, g, b)`) in the row under the panel's
// label, its box in the view's coordinates, and whether the panel rings it
// as the selected object's colour; null when the row shows none.
export async function findSwatch(frame, label, colour) {
    const row = await findPainter(frame, { text: label });
    if (!row) return null;
    return frame.evaluate((row, colour) => {
        const shown = (g) => {
            for (let e = g; e && e.nodeType === 1; e = e.parentNode) {
                const s = getComputedStyle(e);
                if (s.visibility === 'hidden' || s.display === 'none') return false;
            }
            return true;
        };
        const boxes = [];
        for (const p of window.PObjArr || []) {
            if (!p || typeof p.box !== 'function') continue;
            const g = document.getElementById(`tx_obj_${p.oId}`);
            const b = p.box();
            if (g && shown(g) && b.y >= row.y + row.h - 4 && b.y < row.y + row.h + 40) boxes.push({ g, b });
        }
        for (const { g, b } of boxes) {
            if (b.w > 30 || b.h > 30) continue;
            const fills = [...g.querySelectorAll('.txd-shape')].map((e) => getComputedStyle(e).fill);
            if (!fills.includes(colour)) continue;
            const ringed = boxes.some((o) => o.b.w > b.w && o.b.x < b.x && o.b.y < b.y &&
                o.b.x + o.b.w > b.x + b.w && o.b.y + o.b.h > b.y + b.h);
            return { x: b.x, y: b.y, w: b.w, h: b.h, ringed };
        }
        return null;
    }, row, colour);
}

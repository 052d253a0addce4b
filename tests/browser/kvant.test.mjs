// The KVANT editor in the browser, driven by the mouse as a person drives
// it: a project's view opened in the function-plan editor, two blocks
// placed from the Blocks catalog, the output of one wired to an input of
// the other by a drag, the wire following the block it starts at, saved
// with its variable name, and gone with that block. The tests never write
// an editor command themselves; they read the files the editor wrote.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { before, describe, it } from 'node:test';

import { liveViewFrame, waitForViewFrame } from './lib/browser.mjs';
import { ON_SURFACE, START } from './lib/editor.mjs';
import { WORKING, waitFor } from './lib/hmi.mjs';
import { demoAndPerson } from './lib/session.mjs';
import { boxMismatch, group } from './lib/view.mjs';

const SURFACE = 'loadCatalogP';
const NOT = { x: 100, y: 100 }; // page objects 0..3: body, input pin, output pin, name
const AND = { x: 300, y: 160 }; // page objects 4..8: body, two input pins, output pin, name
const AND_INDEX = 4, WIRE_INDEX = 9; // the wire's five parts follow the blocks
const BLOCK = { width: 80, height: 40 };

// A block's output and input points, and the parts of the wire the editor
// draws between two points: the marker, the line from the output, the
// line down (or up) and the line into the input, and the ring.
const output = (b) => ({ x: b.x + 70, y: b.y + 16 });
const input = (b, k) => ({ x: b.x + 5, y: b.y + 7 + 20 * k });
function wireParts(from, to) {
    const hx = Math.floor(Math.abs(to.x - from.x) / 2), hy = Math.floor(Math.abs(to.y - from.y) / 2);
    const mx = from.x + hx, ty = Math.min(from.y, to.y);
    return [null, { x: from.x, y: from.y, width: hx + 3, height: 5 },
        { x: mx, y: ty, width: 5, height: Math.abs(to.y - from.y) }, { x: mx, y: to.y, width: hx, height: 5 }, null];
}

// The variable names (I and a number) of a saved page: its texts are
// stored with their length in two bytes before them.
function variableNames(bytes) {
    const names = [];
    const text = bytes.toString('latin1');
    for (const m of text.matchAll(/I\d{1,9}/g)) {
        const at = m.index;
        if (at >= 2 && bytes[at - 2] === 0 && bytes[at - 1] === m[0].length) names.push(m[0]);
    }
    return names;
}

describe('the KVANT editor driven by the mouse', () => {
    let hmi, person, surface, wireName;

    const session = demoAndPerson();
    before(() => ({ hmi, person } = session));

    // Waits until the wire's lines stand between the points.
    async function wireRuns(from, to) {
        const parts = wireParts(from, to);
        const off = async () => {
            const problems = [];
            for (let k = 1; k <= 3; ++k)
                problems.push(boxMismatch(await group(surface, WIRE_INDEX + k + ON_SURFACE), parts[k], 1));
            return problems.filter((p) => p !== '').join('; ');
        };
        const ok = await waitFor(async () => (await off()) === '', 5000, 50);
        assert.ok(ok, `the wire from ${from.x},${from.y} to ${to.x},${to.y}: ${await off()}`);
    }

    // The horizontal line from the output, wherever it stands on the page
    // part of the surface.
    const lineShown = (from, to) => surface.evaluate((want, first, last) => {
        for (let i = first; i < last; ++i) {
            const g = document.getElementById(`tx_obj_${i}`);
            if (!g || !g.querySelector('rect,polygon,path')) continue;
            const r = g.getBBox();
            if (Math.abs(r.x - want.x) <= 1 && Math.abs(r.y - want.y) <= 1 && Math.abs(r.width - want.width) <= 1 &&
                Math.abs(r.height - want.height) <= 1)
                return true;
        }
        return false;
    }, wireParts(from, to)[1], ON_SURFACE, ON_SURFACE + 40);

    const saved = () => fs.readFileSync(hmi.file(`${WORKING}/view1.vad`));

    // Saves and waits for the view's file to change: the status reads
    // "Save done" since the last save already.
    async function save() {
        const before = fs.existsSync(hmi.file(`${WORKING}/view1.vad`)) ? saved() : null;
        await person.caughtUp(SURFACE);
        await person.clickOn(surface, { text: 'Save' });
        await person.showsText(surface, { source: 'WREL.commandStatus' }, 'Save done');
        assert.ok(await waitFor(() => before === null || !saved().equals(before), 5000, 50), 'the save wrote nothing new');
    }

    it('opens the first view of project p1 in the KVANT editor', async () => {
        await person.open(START);
        await person.step('kvant-open', async () => {
            const projects = await person.projectsPage();
            await person.makeProject(projects, 'p1');
            await person.clickOn(projects, { text: 'KVANT' });
            surface = await liveViewFrame(person.page, SURFACE);
            await person.shown(surface, { text: 'AND block' });
        });
    });

    it('places a NOT and an AND block from the Blocks catalog', async () => {
        await person.step('kvant-place', async () => {
            await person.place(surface, 'NOT block', 0, NOT);
            await person.place(surface, 'AND block', AND_INDEX, AND);
            await person.standsAt(surface, 0, { ...NOT, ...BLOCK });
            await person.standsAt(surface, AND_INDEX, { ...AND, ...BLOCK });
        });
    });

    it('wires the NOT output to the second AND input by dragging, a dashed line following the mouse', async () => {
        await person.step('kvant-wire', async () => {
            const from = { x: NOT.x + BLOCK.width - 5, y: NOT.y + 20 };
            const to = { x: AND.x + 10, y: AND.y + 30 }; // the lower half: the second input
            const mouse = person.page.mouse;
            const frame = await (await surface.frameElement()).boundingBox();
            await mouse.move(frame.x + from.x, frame.y + from.y);
            await mouse.down();
            for (let i = 1; i <= 8; ++i)
                await mouse.move(frame.x + from.x + ((to.x - from.x) * i) / 8, frame.y + from.y + ((to.y - from.y) * i) / 8);
            const ghost = await surface.evaluate(() => {
                const l = document.querySelector('#txe-ghost line');
                return l && getComputedStyle(l).strokeDasharray !== 'none'
                    ? { x1: +l.getAttribute('x1'), y1: +l.getAttribute('y1'), x2: +l.getAttribute('x2'), y2: +l.getAttribute('y2') }
                    : null;
            });
            const want = { x1: output(NOT).x, y1: output(NOT).y, x2: to.x, y2: to.y };
            assert.ok(ghost && Object.keys(want).every((k) => Math.abs(ghost[k] - want[k]) <= 1),
                `the dashed line: ${JSON.stringify(ghost)}, not ${JSON.stringify(want)}`);
            await mouse.up();
            await wireRuns(output(NOT), input(AND, 1));
            assert.equal(await surface.evaluate(() => document.getElementById('txe-ghost')), null, 'the dashed line stays');
            await person.standsAt(surface, 0, { ...NOT, ...BLOCK });
        });
    });

    it('moves the NOT block and the wire follows it', async () => {
        await person.step('kvant-move', async () => {
            const moved = { x: NOT.x, y: NOT.y + 60 };
            const grip = { x: NOT.x + 30, y: NOT.y + 20 };
            await person.drag(surface, grip, { x: grip.x + moved.x - NOT.x, y: grip.y + moved.y - NOT.y });
            await person.standsAt(surface, 0, { ...moved, ...BLOCK });
            await wireRuns(output(moved), input(AND, 1));
            assert.equal(await lineShown(output(NOT), input(AND, 1)), false, 'the old wire is still drawn');
            NOT.y = moved.y;
            // A wire is not dragged (its marker, at the middle of its line
            // down, selects it): it stands as it stood while the surface
            // answers three more refreshes.
            const marker = { x: 227, y: 171 };
            assert.equal(boxMismatch(await group(surface, WIRE_INDEX + ON_SURFACE), { ...marker, width: 20, height: 20 }, 1), '');
            const refreshes = () => person.page.evaluate(() => +document.querySelector('[data-tx-view]').getAttribute('data-tx-refreshes'));
            await person.drag(surface, { x: marker.x + 2, y: marker.y + 10 }, { x: marker.x + 42, y: marker.y + 40 });
            const then = await refreshes();
            assert.ok(await waitFor(async () => (await refreshes()) >= then + 3, 5000, 50), 'the surface is not refreshed');
            await wireRuns(output(moved), input(AND, 1));
        });
    });

    it('saves the wire as one variable, the NOT output and the AND input', async () => {
        await person.step('kvant-save', async () => {
            await save();
            const names = variableNames(saved());
            assert.equal(names.length, 2, `variables of the saved view: ${names}`);
            assert.match(names[0], /^I\d+$/);
            assert.equal(names[1], names[0], 'the output and the input carry one name');
            wireName = names[0];
        });
    });

    // The wire goes from the surface at once, from the saved view and from
    // the view opened again.
    it('deletes the NOT block and its wire goes with it', async () => {
        await person.step('kvant-delete', async () => {
            assert.equal(await lineShown(output(NOT), input(AND, 1)), true, 'no wire before');
            await person.clickAt(surface, { x: NOT.x + 30, y: NOT.y + 20 });
            await person.clickOn(surface, { text: 'Delete' });
            await person.standsAt(surface, 0, { ...AND, ...BLOCK });
            assert.ok(await waitFor(async () => !(await lineShown(output(NOT), input(AND, 1))), 5000, 50),
                'the deleted block\'s wire is still drawn on the surface');
            await save();
            assert.deepEqual(variableNames(saved()), [], `${wireName} is still in the saved view`);
            await person.clickOn(surface, { text: 'Projects' });
            const projects = await waitForViewFrame(person.page, 'Projects');
            await person.clickOn(projects, { text: 'KVANT' });
            surface = await liveViewFrame(person.page, SURFACE);
            await person.standsAt(surface, 0, { ...AND, ...BLOCK });
            assert.equal(await lineShown(output(NOT), input(AND, 1)), false, 'the wire is still drawn');
            assert.equal(await lineShown(output({ x: NOT.x, y: NOT.y - 60 }), input(AND, 1)), false,
                'the first wire is drawn');
        });
    });
});

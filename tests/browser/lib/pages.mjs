// A person on the editor's own pages beside the projects: the languages,
// the wizard and the runtime server, reached from the start view by its
// buttons and left by "Back". Nothing here writes an editor command.
import assert from 'node:assert/strict';

import { waitForViewFrame } from './browser.mjs';
import { waitFor } from './hmi.mjs';
import { findPainter } from './editor.mjs';

// The start view's button of each page, and the page's view.
export const PAGES = {
    languages: { button: 'Languages', view: 'Languages' },
    wizard: { button: 'Wizard', view: 'Wizard1' },
    runtime: { button: 'Runtime server', view: 'pingpong' },
};

export async function openFromStart(person, which) {
    const start = await waitForViewFrame(person.page, 'StartPage1');
    await person.clickOn(start, { text: PAGES[which].button });
    return waitForViewFrame(person.page, PAGES[which].view);
}

// "Back" to the start view.
export async function back(person, frame) {
    await person.clickOn(frame, { text: 'Back' });
    return waitForViewFrame(person.page, 'StartPage1');
}

// Waits until the page's status line tells the outcome of the command.
export async function outcome(person, frame, text, ms = 10000) {
    await person.showsText(frame, { source: 'WREL.commandStatus' }, text, ms);
}

// The failure stands in a box over the page until the person's OK; the
// refused command is the one failed request (the write of the command
// given, answered 500), with the browser's line about it.
export async function failureShown(person, frame, text, command) {
    await person.showsText(frame, { source: 'WREL.commandFailure' }, text);
    const problems = person.page.problems;
    assert.deepEqual(problems.status.map((s) => s.replace(/ http.*cgi-bin\//, ' ')), [`500 writeVal.exe?${command}`]);
    problems.status.length = 0;
    const others = problems.console.filter((m) => !/status of 500/.test(m));
    problems.console.splice(0, problems.console.length, ...others);
    await person.clickOn(frame, { text: 'OK' });
    assert.ok(await waitFor(async () => (await findPainter(frame, { text: 'OK' })) === null, 3000, 50),
        'the failure box stays after OK');
}

// Whether the choice's button is the framed one of its row: the frame
// stands around the button and is shown.
export async function chosen(frame, text) {
    return frame.evaluate((text) => {
        const shown = (g) => {
            for (let e = g; e && e.nodeType === 1; e = e.parentNode) {
                const s = getComputedStyle(e);
                if (s.visibility === 'hidden' || s.display === 'none') return false;
            }
            return true;
        };
        const boxOf = (p) => p.box();
        const painters = (window.PObjArr || []).filter((p) => p && typeof p.box === 'function');
        const button = painters.find((p) => {
            const g = document.getElementById(`tx_obj_${p.oId}`);
            return g && shown(g) && g.textContent.trim() === text;
        });
        if (!button) return null;
        const b = boxOf(button);
        return painters.some((p) => {
            const g = document.getElementById(`tx_obj_${p.oId}`);
            const f = boxOf(p);
            return p !== button && g && shown(g) && g.textContent.trim() === '' &&
                f.x < b.x && f.y < b.y && f.x + f.w > b.x + b.w && f.y + f.h > b.y + b.h && f.w <= b.w + 10;
        });
    }, text);
}

export async function choose(person, frame, text) {
    await person.clickOn(frame, { text });
    assert.ok(await waitFor(() => chosen(frame, text), 5000, 50), `${text} is not shown chosen`);
}

export { findPainter };

// A window on the editor surface that misses rebuilds (a second window
// whose tab slept while the person placed objects in the first) shows
// every object once it wakes: the delta files hold the last rebuild alone,
// so it must fetch the whole surface view again, from the server. Driven
// by the mouse as a person would; the sleep is a pause through DevTools,
// never a wait on the clock.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { holdPage, launch, liveViewFrame, waitForViewFrame } from './lib/browser.mjs';
import { DemoHmi } from './lib/demo.mjs';
import { Person, START, SURFACE } from './lib/editor.mjs';

const RECT = { x: 100, y: 100, width: 120, height: 80 }; // as the gallery gives it, dropped at 100, 100
const OVAL = { x: 600, y: 450, width: 120, height: 80 };

describe('a window that missed rebuilds', () => {
    let hmi, browser, sleeperBrowser, person, sleeper;

    before(async () => {
        hmi = new DemoHmi();
        await hmi.prepare();
        await hmi.start();
        browser = await launch();
        // A browser of its own: a page held still holds up the pages that
        // share its process.
        sleeperBrowser = await launch();
        person = new Person(hmi, browser);
        sleeper = new Person(hmi, sleeperBrowser);
    });

    after(async () => {
        if (sleeperBrowser) await sleeperBrowser.close();
        if (browser) await browser.close();
        if (hmi) await hmi.dispose();
    });

    it('shows every object placed while it slept, fetched anew from the server', async () => {
        // The second window waits on the project page; the person makes the
        // project and edits its view, then the second window edits it too.
        await sleeper.open(START);
        const waiting = await sleeper.projectsPage();
        await person.open(START);
        let surface;
        await person.step('project', async () => {
            const projects = await person.projectsPage();
            await person.makeProject(projects, 'p1');
            surface = await person.edit(projects);
        });
        const asked = [];
        sleeper.page.on('request', (r) => {
            if (new URL(r.url()).pathname.endsWith(`/${SURFACE}_vad.svg`)) asked.push(r.url());
        });
        await sleeper.step('second window', async () => {
            await sleeper.edit(waiting);
            await sleeper.caughtUp(SURFACE);
        });
        await person.step('first window follows', async () => {
            await person.caughtUp(SURFACE);
            surface = await liveViewFrame(person.page, SURFACE);
        });

        const slept = Number(await hmi.readEditor('isModifiedCounter'));
        const askedBefore = asked.length;
        const wake = await holdPage(sleeper.page);
        await person.step('place', async () => {
            await person.place(surface, 'Rectangle', 0, RECT);
            await person.place(surface, 'Oval', 1, OVAL);
            await person.standsAt(surface, 0, RECT);
            await person.standsAt(surface, 1, OVAL);
        });
        const placed = Number(await hmi.readEditor('isModifiedCounter'));
        assert.ok(placed - slept >= 2, `the second window slept through ${placed - slept} rebuilds, not two or more`);
        await wake();

        await sleeper.step('woken', async () => {
            await sleeper.caughtUp(SURFACE);
            const watched = await waitForViewFrame(sleeper.page, SURFACE);
            await sleeper.standsAt(watched, 0, RECT);
            await sleeper.standsAt(watched, 1, OVAL);
            const again = asked.slice(askedBefore);
            assert.equal(again.length, 1, `the surface view asked for ${again.length} times after the wake`);
            assert.match(again[0], /\?t=\d+/, 'the surface view asked for past the caches');
        });
    });

    // The delta files hold the last rebuild alone: a rebuild that lands
    // while a window's delta is on its way replaces what that window asked
    // for. The window must notice and fetch the whole surface, or the
    // first rebuild's change is lost for good.
    it('shows a change whose delta a later rebuild replaced on the way', async () => {
        const surface = await liveViewFrame(person.page, SURFACE);
        const watched = await liveViewFrame(sleeper.page, SURFACE);
        await sleeper.caughtUp(SURFACE);
        await person.caughtUp(SURFACE);
        const held = [];
        let asked;
        const deltaAsked = new Promise((resolve) => { asked = resolve; });
        const hold = (r) => {
            if (new URL(r.url()).pathname.endsWith('/delta_vad.svg') && held.length === 0) {
                held.push(r);
                asked();
            } else {
                r.continue();
            }
        };
        await sleeper.page.setRequestInterception(true);
        sleeper.page.on('request', hold);
        const moved = { ...RECT, x: RECT.x + 50 }, ovalMoved = { ...OVAL, x: OVAL.x - 100 };
        try {
            await person.step('move while a delta is held', async () => {
                const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });
                await person.drag(surface, centre(RECT), centre(moved));
                await person.standsAt(surface, 0, moved);
                let timer;
                await Promise.race([deltaAsked, new Promise((_, reject) => {
                    timer = setTimeout(() => reject(new Error('the second window asked for no delta')), 8000);
                })]).finally(() => clearTimeout(timer));
                await person.drag(surface, centre(OVAL), centre(ovalMoved));
                await person.standsAt(surface, 1, ovalMoved);
                await person.caughtUp(SURFACE);
            });
        } finally {
            sleeper.page.off('request', hold);
            for (const r of held) await r.continue();
            await sleeper.page.setRequestInterception(false);
        }
        await sleeper.step('released', async () => {
            await sleeper.caughtUp(SURFACE);
            await sleeper.standsAt(watched, 0, moved);
            await sleeper.standsAt(watched, 1, ovalMoved);
        });
    });
});

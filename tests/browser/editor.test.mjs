// The editor in the browser, driven by the mouse (and the keyboard where a
// person types a name) as a person drives it, over the demo as ./run.sh
// lays it out: a project and a view made from the editor's own pages,
// three objects placed from the gallery, moved, resized and bound through
// the property panel, saved, built, found again after a restart, and the
// built page live; and a save the working folder refuses, shown to the
// person. The tests never write an editor command themselves.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { groupOnPage, launch, waitForViewFrame } from './lib/browser.mjs';
import { DemoHmi } from './lib/demo.mjs';
import { ON_SURFACE, Person, START, SURFACE, findPainter, findSwatch } from './lib/editor.mjs';
import { WEB, WORKING, sleep, waitFor } from './lib/hmi.mjs';
import { demoAndPerson } from './lib/session.mjs';
import { boxMismatch, group } from './lib/view.mjs';

const VARIABLE = 'PLC_PRG.iTankLevel'; // a PLC variable of the demo (Varlist.csv)
const SOURCE = 'WREL.configDlgIndex[0', VALUE_WRITTEN = 'WREL.configDlgIndex[1'; // the property panel's fields
const TEXT = 'WREL.configDlgIndex[2';
const RED = 'rgb(255, 0, 0)', BLUE = 'rgb(0, 0, 255)', ORANGE = 'rgb(255, 128, 0)'; // ORANGE: a new rectangle's fill

// Where the objects end up: dropped at their places (the editor's grid of
// 10 px keeps them), the rectangle then moved by 100, 40 and made 60, 30
// larger by its corner.
const DROP = { x: 100, y: 100 };
const RECT = { x: 200, y: 140, width: 180, height: 110 };
const VALUE = { x: 100, y: 300, width: 120, height: 30 }; // 28 high in the gallery, on the grid when placed
const BUTTON = { x: 400, y: 300, width: 120, height: 40 };
const LABEL = { x: 100, y: 600, width: 120, height: 30 }; // a static text, 28 high in the gallery
const POLYGON = { x: 400, y: 560, width: 160, height: 120 }; // dropped at 400, 560 (120 x 80), then resized

// The box the surface outlines as the selection; null when none is.
const selectionOutline = (surface) => surface.evaluate(() => {
    const r = document.querySelector('#txe-selection rect');
    if (!r) return null;
    const b = r.getBBox();
    return { x: b.x + 1, y: b.y + 1, width: b.width - 2, height: b.height - 2 };
});

describe('the editor driven by the mouse', () => {
    let hmi, person, surface, period;

    const session = demoAndPerson();
    before(() => ({ hmi, person } = session));

    it('opens the start view without rebuilding the editor; its HMI editor button opens the surface', async () => {
        await person.open(START);
        await person.step('start', async () => {
            await waitForViewFrame(person.page, 'StartPage1');
            assert.equal(await hmi.readEditor('initWebHMIEditor'), '0', 'the start page made the editor');
            const modified = await hmi.readEditor('isModifiedCounter');
            await person.page.reload({ waitUntil: 'load' });
            const start = await waitForViewFrame(person.page, 'StartPage1');
            assert.equal(await hmi.readEditor('isModifiedCounter'), modified, 'a reload of the start page rebuilt the surface');
            await person.clickOn(start, { text: 'HMI editor' });
            const gallery = await waitForViewFrame(person.page, SURFACE);
            await person.shown(gallery, { text: 'Rectangle', maxX: 1024 });
            await person.shown(gallery, { text: 'Text', maxX: 1024 });
            assert.equal(await hmi.readEditor('initWebHMIEditor'), '1');
        });
    });

    it('makes project p1 with its view v1 from the project page', async () => {
        await person.open(START);
        await person.step('project', async () => {
            const projects = await person.projectsPage();
            await person.makeProject(projects, 'p1');
            // A new project starts with a first view; v1 is added after it
            // and the first removed.
            await person.typeInto(projects, { source: 'WREL.currentProjectViewName[1' }, 'v1');
            await person.showsText(projects, { source: 'WREL.currentProjectViewName[1' }, 'v1.vad');
            await person.clickOn(projects, { text: 'Add', minX: 500 });
            await person.shown(projects, { text: 'Delete', minX: 500 });
            await person.clickOn(projects, { text: 'Delete', minX: 500 });
            await person.showsText(projects, { source: 'WREL.currentProjectViewName[0' }, 'v1.vad');
            const edits = await projects.evaluate(() => [...document.querySelectorAll('g[id^=tx_obj_]')]
                .filter((g) => g.textContent.trim() === 'Edit' && getComputedStyle(g).visibility !== 'hidden').length);
            assert.equal(edits, 1, 'one view is listed');
            surface = await person.edit(projects);
        });
    });

    it('places a rectangle, a text field and a button from the gallery by drag and drop', async () => {
        await person.step('place', async () => {
            await person.place(surface, 'Rectangle', 0, DROP);
            await person.place(surface, 'Value', 1, VALUE);
            await person.place(surface, 'Button', 2, BUTTON);
            await person.standsAt(surface, 1, VALUE);
            await person.standsAt(surface, 2, BUTTON);
        });
    });

    it('moves the rectangle by dragging it and resizes it by its corner', async () => {
        await person.step('move', async () => {
            const r = await group(surface, ON_SURFACE);
            await person.drag(surface, { x: r.x + r.width / 2, y: r.y + r.height / 2 },
                { x: r.x + r.width / 2 + RECT.x - DROP.x, y: r.y + r.height / 2 + RECT.y - DROP.y });
            await person.standsAt(surface, 0, { x: RECT.x, y: RECT.y, width: r.width, height: r.height });
            const corner = { x: RECT.x + r.width - 3, y: RECT.y + r.height - 3 };
            await person.drag(surface, corner, { x: corner.x + RECT.width - r.width, y: corner.y + RECT.height - r.height });
            await person.standsAt(surface, 0, RECT);
        });
    });

    it('binds the text field to a PLC variable and the button to write 7 to Temp1', async () => {
        await person.step('bind', async () => {
            await person.clickAt(surface, { x: VALUE.x + 10, y: VALUE.y + 10 });
            await person.showsText(surface, { source: SOURCE }, 'Temp1');
            // The selection is outlined, with the corner that resizes.
            const outline = () => selectionOutline(surface);
            assert.ok(await waitFor(async () => boxMismatch(await outline(), VALUE, 1) === '', 3000, 50),
                `the selection's outline: ${boxMismatch(await outline(), VALUE, 1)}`);
            await person.clickOn(surface, { text: VARIABLE });
            await person.showsText(surface, { source: SOURCE }, VARIABLE);
            await person.clickAt(surface, { x: BUTTON.x + 10, y: BUTTON.y + 10 });
            await person.showsText(surface, { source: VALUE_WRITTEN }, '1');
            await person.typeInto(surface, { source: SOURCE }, 'Temp1');
            await person.showsText(surface, { source: SOURCE }, 'Temp1');
            await person.typeInto(surface, { source: VALUE_WRITTEN }, '7');
            await person.showsText(surface, { source: VALUE_WRITTEN }, '7');
        });
    });

    it('colours the rectangle and captions the button from the property panel', async () => {
        await person.step('style', async () => {
            await person.clickAt(surface, { x: RECT.x + 10, y: RECT.y + 10 });
            assert.ok(await waitFor(async () => (await findSwatch(surface, 'Fill colour', ORANGE))?.ringed, 5000, 50),
                'the panel does not show the rectangle\'s fill');
            await person.pickColour(surface, 'Fill colour', RED);
            await person.pickColour(surface, 'Line colour', BLUE);
            assert.equal((await findSwatch(surface, 'Fill colour', ORANGE)).ringed, false);
            const coloured = async () => {
                const g = await group(surface, ON_SURFACE);
                return g.fills.includes(RED) && !g.fills.includes(ORANGE) && g.strokes.includes(BLUE);
            };
            assert.ok(await waitFor(coloured, 5000, 50), `the rectangle: ${JSON.stringify(await group(surface, ON_SURFACE))}`);
            await person.standsAt(surface, 0, RECT);

            // A rectangle shows no text of its own; a button does.
            assert.equal(await findPainter(surface, { source: TEXT }), null);
            await person.clickAt(surface, { x: BUTTON.x + 10, y: BUTTON.y + 10 });
            await person.showsText(surface, { source: TEXT }, 'Write');
            await person.typeInto(surface, { source: TEXT }, 'Go');
            await person.showsText(surface, { source: TEXT }, 'Go');
            assert.ok(await waitFor(async () => (await group(surface, 2 + ON_SURFACE)).text.trim() === 'Go', 5000, 50),
                `the button shows ${(await group(surface, 2 + ON_SURFACE)).text}`);
            // Its value source and written value stay as they were bound.
            await person.showsText(surface, { source: SOURCE }, 'Temp1');
            await person.showsText(surface, { source: VALUE_WRITTEN }, '7');
        });
    });

    it('deletes a selected object', async () => {
        await person.step('delete', async () => {
            const oval = { x: 600, y: 450, width: 120, height: 80 };
            await person.place(surface, 'Oval', 3, oval);
            await person.standsAt(surface, 3, oval);
            await person.clickAt(surface, { x: oval.x + oval.width / 2, y: oval.y + oval.height / 2 });
            await person.clickOn(surface, { text: 'Delete' });
            const gone = await waitFor(async () => boxMismatch(await group(surface, 3 + ON_SURFACE), oval, 2) !== '',
                5000, 50);
            assert.ok(gone, 'the oval is still on the page');
            await person.standsAt(surface, 0, RECT);
            await person.standsAt(surface, 1, VALUE);
            await person.standsAt(surface, 2, BUTTON);
            // The page lost an object: the surface comes whole, in a frame
            // of its own, before the next drag.
            await person.caughtUp();
        });
    });

    it('moves the upper of two overlapping objects to the back', async () => {
        await person.step('back', async () => {
            const oval = { x: 300, y: 200, width: 120, height: 80 };
            const overlap = { x: 340, y: 230 }; // inside both, away from the corners that resize
            await person.place(surface, 'Oval', 3, oval);
            await person.standsAt(surface, 3, oval);
            const selection = () => selectionOutline(surface);
            const selects = async (want) => {
                await person.clickAt(surface, overlap);
                assert.ok(await waitFor(async () => boxMismatch(await selection(), want, 1) === '', 3000, 50),
                    `a click at the overlap selects ${JSON.stringify(await selection())}`);
            };
            await selects(oval);
            await person.clickOn(surface, { text: 'To back' });
            // The oval comes first on the page, under everything else.
            await person.standsAt(surface, 0, oval);
            await person.standsAt(surface, 1, RECT);
            await person.standsAt(surface, 2, VALUE);
            await person.standsAt(surface, 3, BUTTON);
            const order = await surface.evaluate((a, b) => {
                const ga = document.getElementById(`tx_obj_${a}`), gb = document.getElementById(`tx_obj_${b}`);
                return ga && gb ? ga.compareDocumentPosition(gb) & Node.DOCUMENT_POSITION_FOLLOWING : -1;
            }, ON_SURFACE, 1 + ON_SURFACE);
            assert.ok(order > 0, 'the rectangle is not drawn after the oval');
            await selects(RECT);
            // The oval goes again; the others are where they were.
            await person.clickAt(surface, { x: oval.x + oval.width - 20, y: oval.y + oval.height - 20 });
            await waitFor(async () => boxMismatch(await selection(), oval, 1) === '', 3000, 50);
            await person.clickOn(surface, { text: 'Delete' });
            await person.standsAt(surface, 0, RECT);
            await person.standsAt(surface, 1, VALUE);
            await person.standsAt(surface, 2, BUTTON);
            await person.caughtUp();
        });
    });

    it('places a text of its own and changes it', async () => {
        await person.step('text', async () => {
            await person.place(surface, 'Text', 3, LABEL);
            await person.standsAt(surface, 3, LABEL);
            await person.clickAt(surface, { x: LABEL.x + 10, y: LABEL.y + 10 });
            await person.showsText(surface, { source: TEXT }, 'Label');
            assert.equal(await findPainter(surface, { source: SOURCE }), null, 'a text has no value source');
            await person.typeInto(surface, { source: TEXT }, 'Tank 1');
            assert.ok(await waitFor(async () => (await group(surface, 3 + ON_SURFACE)).text.trim() === 'Tank 1', 5000, 50),
                `the text shows ${(await group(surface, 3 + ON_SURFACE)).text}`);
        });
    });

    it('places a polygon where it is dropped and resizes it, its points with its box', async () => {
        await person.step('polygon', async () => {
            await person.place(surface, 'Polygon', 4, POLYGON);
            await person.standsAt(surface, 4, { x: POLYGON.x, y: POLYGON.y, width: 120, height: 80 });
            const corner = { x: POLYGON.x + 120 - 3, y: POLYGON.y + 80 - 3 };
            await person.drag(surface, corner, { x: corner.x + POLYGON.width - 120, y: corner.y + POLYGON.height - 80 });
            await person.standsAt(surface, 4, POLYGON);
        });
    });

    it('saves and builds the page', async () => {
        await person.step('build', async () => {
            await person.caughtUp();
            await person.clickOn(surface, { text: 'Save' });
            await person.showsText(surface, { source: 'WREL.commandStatus' }, 'Save done');
            assert.ok(fs.existsSync(hmi.file(`${WORKING}/v1.vad`)), 'no v1.vad saved');
            await person.clickOn(surface, { text: 'Build' });
            await person.showsText(surface, { source: 'WREL.commandStatus' }, 'buildAll done', 10000);
            for (const name of ['entry.html', 'v1_vad.svg'])
                assert.equal((await hmi.get(`${WEB}/${name}`)).status, 200, `the build wrote no ${name}`);
            period = hmi.period();
        });
    });

    it('finds p1 with its view as saved after a restart', async () => {
        await hmi.restart();
        await person.open(START);
        await person.step('restart', async () => {
            const projects = await person.projectsPage();
            await person.showsText(projects, { source: 'WREL.projectName[0' }, 'p1');
            await person.showsText(projects, { source: 'WREL.currentProjectViewName[0' }, 'v1.vad');
            surface = await person.edit(projects);
            await person.standsAt(surface, 0, RECT);
            await person.standsAt(surface, 1, VALUE);
            await person.standsAt(surface, 2, BUTTON);
        });
    });

    it('runs the built page: the objects in place, the value live, the button writing 7', async () => {
        await person.open(`${WEB}/entry.html`);
        await person.step('entry', async () => {
            const view = await waitForViewFrame(person.page, 'v1');
            for (const [index, want] of [[0, RECT], [1, VALUE], [2, BUTTON], [3, LABEL], [4, POLYGON]]) {
                const g = await waitFor(async () => {
                    const got = await group(view, index);
                    return got && boxMismatch(got, want, 3) === '' ? got : null;
                }, 3000, 50);
                assert.ok(g, `object ${index}: ${boxMismatch(await group(view, index), want, 3)}`);
            }
            const rect = await group(view, 0);
            assert.ok(rect.fills.includes(RED) && !rect.fills.includes(ORANGE) && rect.strokes.includes(BLUE),
                `the rectangle's colours: ${rect.fills} / ${rect.strokes}`);
            assert.equal((await group(view, 2)).text.trim(), 'Go');
            assert.equal((await group(view, 3)).text.trim(), 'Tank 1');
            assert.ok(await waitFor(async () => (await group(view, 1)).text.includes(await hmi.readVal(VARIABLE)),
                3 * period, 20), `the text field shows ${(await group(view, 1)).text}`);
            await hmi.writeVal(VARIABLE, '4321');
            const written = Date.now();
            assert.ok(await waitFor(async () => (await group(view, 1)).text.includes('4321'), 2 * period + 250, 20),
                `after ${Date.now() - written} ms the text field shows ${(await group(view, 1)).text}`);
            await hmi.writeVal('Temp1', '0');
            const b = await groupOnPage(view, 2);
            await person.page.mouse.click(b.x + b.width / 2, b.y + b.height / 2, { delay: 30 });
            assert.ok(await waitFor(async () => (await hmi.readVal('Temp1')) === '7', 3000, 50),
                `Temp1 is ${await hmi.readVal('Temp1')}`);
            await sleep(period);
        });
    });
});

// The server runs as nobody there (as root, the folder's mode would not
// stop it); only root can start it so.
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;

describe('a save the working folder refuses', { skip: !asRoot && 'needs root, to run the server as nobody' }, () => {
    let hmi, browser, person;

    before(async () => {
        hmi = new DemoHmi();
        await hmi.prepare();
        hmi.runAsNobody();
        await hmi.start();
        browser = await launch();
        person = new Person(hmi, browser);
    });

    after(async () => {
        if (browser) await browser.close();
        if (hmi) {
            // Root's own removal needs no write bits, but put them back for
            // anyone who keeps the folder.
            fs.chmodSync(hmi.file(WORKING), 0o755);
            await hmi.dispose();
        }
    });

    it('shows the failure in the browser and leaves the old files', async () => {
        await person.open(START);
        await person.step('readonly', async () => {
            const projects = await person.projectsPage();
            await person.makeProject(projects, 'p1');
            const surface = await person.edit(projects);
            await person.place(surface, 'Rectangle', 0, DROP);
            await person.clickOn(surface, { text: 'Save' });
            await person.showsText(surface, { source: 'WREL.commandStatus' }, 'Save done');
            const working = hmi.file(WORKING);
            const files = Object.fromEntries(fs.readdirSync(working).map((n) => [n, fs.readFileSync(path.join(working, n))]));
            assert.ok(files['view1.vad'], `no view1.vad saved: ${Object.keys(files)}`);
            fs.chmodSync(working, 0o555);
            for (const name of Object.keys(files)) fs.chmodSync(path.join(working, name), 0o444);

            await person.place(surface, 'Oval', 1, { x: 300, y: 100 });
            await person.clickOn(surface, { text: 'Save' });
            // The failure stands in a box over the page until the person's OK.
            const box = await waitFor(async () => {
                const p = await findPainter(surface, { source: 'WREL.commandFailure' });
                return p && /^Save failed/.test(p.text) ? p : null;
            }, 5000, 50);
            assert.ok(box, 'no failure shown over the page');
            // The refused Save is also answered as not taken: its write is the
            // one failed request of this step, and the browser's line about it.
            const problems = person.page.problems;
            assert.deepEqual(problems.status.map((s) => s.replace(/ http.*cgi-bin\//, ' ')),
                ['500 writeVal.exe?WREL.Save+0']);
            problems.status.length = 0;
            const others = problems.console.filter((m) => !/status of 500/.test(m));
            problems.console.splice(0, problems.console.length, ...others);
            await person.clickOn(surface, { text: 'OK' });
            assert.ok(await waitFor(async () => (await findPainter(surface, { text: 'OK' })) === null, 3000, 50),
                'the failure box stays after OK');
            for (const [name, bytes] of Object.entries(files))
                assert.ok(fs.readFileSync(path.join(working, name)).equals(bytes), `${name} changed`);
            assert.deepEqual(fs.readdirSync(working).sort(), Object.keys(files).sort());
        });
    });
});

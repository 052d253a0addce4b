// The built project in the browser: entry.html with every painter kind,
// live values, presses, hide conditions, the page jump, a drag and the
// message box, against the real server and the stand-in PLC runtime.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { click, groupOnPage, keepingScreenshot, openPage, openSecondMain, waitForViewFrame } from './lib/browser.mjs';
import { WEB, sleep, waitFor } from './lib/hmi.mjs';
import { hmiAndBrowser } from './lib/session.mjs';
import { boxMismatch, group } from './lib/view.mjs';

const rgb = (r, g, b) => `rgb(${r}, ${g}, ${b})`;
const RED = rgb(255, 0, 0), GREEN = rgb(0, 192, 0), BLUE = rgb(0, 0, 255), YELLOW = rgb(255, 255, 0);
const GREY = rgb(192, 192, 192), WHITE = rgb(255, 255, 255);

// The main view's painters as browser_fixture_pages writes them: object
// index, kind, instance box, and a fill, a stroke, a line width and a font
// (family and size of a text drawn) that must be among what the group drew
// (absent: not checked).
const PAINTERS = [
    { i: 0, kind: 'rectangle', box: [20, 20, 80, 40], fill: RED },
    { i: 1, kind: 'line', box: [120, 20, 60, 30], stroke: BLUE, width: '3px', tol: 4 },
    { i: 2, kind: 'button', box: [200, 20, 100, 40], fill: GREY },
    { i: 3, kind: 'bar graph', box: [320, 20, 40, 120], fill: GREEN },
    { i: 4, kind: 'text field', box: [20, 160, 160, 30], fill: WHITE, font: /Arial.* 12px$/ },
    { i: 6, kind: 'oval', box: [200, 160, 80, 50], fill: GREEN },
    { i: 7, kind: 'polygon', box: [300, 160, 80, 60], fill: BLUE },
    { i: 8, kind: 'file viewer', box: [20, 220, 160, 80] },
    { i: 9, kind: 'graphic', box: [200, 240, 100, 60] },
    { i: 10, kind: 'polyline', box: [320, 240, 80, 40], stroke: RED, width: '2px', tol: 4 },
    { i: 11, kind: 'drop-down list', box: [420, 240, 120, 24] },
    { i: 12, kind: 'trend', box: [560, 20, 200, 100] },
    { i: 13, kind: 'offline trend', box: [560, 140, 200, 100] },
    { i: 14, kind: 'trend of a file', box: [560, 260, 200, 100] },
    { i: 15, kind: 'rectangle with a hide condition', box: [420, 160, 60, 40], fill: YELLOW },
    { i: 19, kind: 'horizontal bar graph', box: [300, 400, 200, 30], fill: GREEN },
    { i: 21, kind: 'gauge', box: [20, 380, 120, 80], stroke: BLUE },
];
const EVENT = 5, BUTTON = 2, TEXT = 4, LIST = 11, HIDDEN = 15, JUMP = 16, MESSAGE = 17, LABEL = 18, BAR = 19,
    KNOB = 20, GAUGE = 21;

describe('a built project in the browser', () => {
    const s = hmiAndBrowser();
    let page, frame, hmi, period;

    // A fresh page of entry.html with the main view loaded.
    async function load(name) {
        if (page) await page.close();
        ({ hmi, period } = s);
        page = await openPage(s.browser);
        await keepingScreenshot(page, `${name}-load`, async () => {
            await page.goto(hmi.url(`${WEB}/entry.html`), { waitUntil: 'load', timeout: 15000 });
            frame = await waitForViewFrame(page, 'main');
        });
    }

    it('loads entry.html with no console error and no failed request', async () => {
        await load('entry');
        await keepingScreenshot(page, 'entry', async () => {
            await sleep(3 * period); // a few refreshes
            assert.deepEqual(page.problems, { console: [], exceptions: [], failed: [], status: [] });
        });
    });

    it('draws each painter at its instance box with its colours', async () => {
        await load('painters');
        await keepingScreenshot(page, 'painters', async () => {
            // Drawn with the first values.
            assert.ok(await waitFor(async () => (await group(frame, TEXT)).text.includes('21'), 4 * period));
            const wrong = [];
            for (const row of PAINTERS) {
                const g = await group(frame, row.i);
                const [x, y, width, height] = row.box;
                const where = boxMismatch(g, { x, y, width, height }, row.tol ?? 3);
                if (where) wrong.push(`${row.i} ${row.kind}: ${where}`);
                if (!g) continue;
                if (!g.shown || g.drawn === 0) wrong.push(`${row.i} ${row.kind}: nothing shown`);
                if (row.fill && !g.fills.includes(row.fill))
                    wrong.push(`${row.i} ${row.kind}: fills ${g.fills.join(' ')} lack ${row.fill}`);
                if (row.stroke && !g.strokes.includes(row.stroke))
                    wrong.push(`${row.i} ${row.kind}: strokes ${g.strokes.join(' ')} lack ${row.stroke}`);
                if (row.width && !g.strokeWidths.includes(row.width))
                    wrong.push(`${row.i} ${row.kind}: line widths ${g.strokeWidths.join(' ')} lack ${row.width}`);
                if (row.font && !g.fonts.some((f) => row.font.test(f)))
                    wrong.push(`${row.i} ${row.kind}: fonts ${g.fonts.join(', ')} lack ${row.font}`);
            }
            const event = await group(frame, EVENT);
            if (event && event.shown && event.drawn > 0) wrong.push(`${EVENT} event: drawn, an event is never seen`);
            const shown = await page.evaluate(() => Travenix.readContainer('shown'));
            if (shown !== '1') wrong.push(`${EVENT} event: its page-shown write left the container at ${shown}`);
            assert.deepEqual(wrong, []);
        });
    });

    it('shows a PLC variable in a text field and follows a writeVal within two refresh periods', async () => {
        await load('textfield');
        await keepingScreenshot(page, 'textfield', async () => {
            assert.ok(await waitFor(async () => (await group(frame, TEXT)).text.includes('21'), 4 * period),
                `the text field shows ${(await group(frame, TEXT)).text}`);
            await hmi.writeVal('Temp', '77');
            const written = Date.now();
            assert.ok(await waitFor(async () => (await group(frame, TEXT)).text.includes('77'), 2 * period),
                `after ${Date.now() - written} ms the text field shows ${(await group(frame, TEXT)).text}`);
        });
    });

    it('writes a button\'s value on a press', async () => {
        await load('button');
        await keepingScreenshot(page, 'button', async () => {
            await hmi.writeVal('Temp', '5');
            await click(page, frame, BUTTON);
            assert.ok(await waitFor(async () => (await hmi.readVal('Temp')) === '42', 3000),
                `Temp is ${await hmi.readVal('Temp')}`);
            assert.ok(await waitFor(async () => (await group(frame, TEXT)).text.includes('42'), 3 * period));
        });
    });

    it('hides and shows a group by its hide condition', async () => {
        await load('hide');
        await keepingScreenshot(page, 'hide', async () => {
            assert.ok((await group(frame, HIDDEN)).shown);
            await hmi.writeVal('Hide', '1');
            assert.ok(await waitFor(async () => !(await group(frame, HIDDEN)).shown, 3 * period), 'still shown');
            await hmi.writeVal('Hide', '0');
            assert.ok(await waitFor(async () => (await group(frame, HIDDEN)).shown, 3 * period), 'still hidden');
        });
    });

    it('loads the other view on a page-jump press', async () => {
        await load('jump');
        await keepingScreenshot(page, 'jump', async () => {
            await click(page, frame, JUMP);
            const second = await waitForViewFrame(page, 'second', 5000);
            const rect = await waitFor(async () => {
                const g = await groupOnPage(second, 0);
                return g && g.shown && g.width > 0 ? g : null;
            }, 3000);
            assert.ok(rect, 'the second view\'s rectangle is not shown');
            assert.deepEqual(page.problems.exceptions, []);
        });
    });

    it('moves a bar graph\'s value by a drag', async () => {
        await load('drag');
        await keepingScreenshot(page, 'drag', async () => {
            await hmi.writeVal('Level', '25');
            // The knob follows its value: 25 of 0..100 over 180 pixels.
            assert.ok(await waitFor(async () => Math.abs((await group(frame, KNOB)).x - 345) < 1.5, 3 * period),
                `the knob stands at ${(await group(frame, KNOB)).x}, not at 345 for the value 25`);
            const knob = await groupOnPage(frame, KNOB);
            const drawing = (i) => frame.evaluate((k) => document.getElementById(`tx_obj_${k}`).innerHTML, i);
            const before = [await drawing(BAR), await drawing(GAUGE)];
            const x = knob.x + knob.width / 2, y = knob.y + knob.height / 2;
            await page.mouse.move(x, y);
            await page.mouse.down();
            for (let step = 1; step <= 6; ++step) await page.mouse.move(x + step * 10, y);
            await page.mouse.up();
            // 60 of 180 pixels for 0..100: a third more. Each move writes,
            // so the values on the way come first.
            const inRange = async () => {
                const v = Number(await hmi.readVal('Level'));
                return v >= 45 && v <= 75;
            };
            assert.ok(await waitFor(inRange, 3000), `Level is ${await hmi.readVal('Level')} after a drag of 60 px from 25`);
            assert.ok(await waitFor(async () => (await drawing(BAR)) !== before[0], 3 * period),
                'the bar graph was drawn as before the drag');
            assert.ok(await waitFor(async () => (await drawing(GAUGE)) !== before[1], 3 * period),
                'the gauge of the same value was drawn as before the drag');
        });
    });

    it('opens the message box over the page and closes it back', async () => {
        await load('msgbox');
        await keepingScreenshot(page, 'msgbox', async () => {
            const box = await waitForViewFrame(page, 'MsgBox', 5000);
            const onTop = async () => {
                const g = await groupOnPage(box, 0);
                if (!g || g.width === 0) return false;
                const hit = await page.evaluate(
                    (x, y) => {
                        const e = document.elementFromPoint(x, y);
                        return e ? e.outerHTML.slice(0, 200) : '';
                    }, g.x + 5, g.y + 5);
                const element = await box.frameElement();
                const mine = await element.evaluate((e) => e.outerHTML.slice(0, 200));
                return hit === mine && g.shown;
            };
            assert.equal(await onTop(), false, 'the message box is over the page before it is opened');
            await click(page, frame, MESSAGE);
            assert.ok(await waitFor(onTop, 3000), 'the message box did not open over the page');
            assert.ok(await waitFor(async () => (await group(box, 1)).text.includes('Hello'), 2000),
                `the message box shows ${(await group(box, 1)).text}`);
            await click(page, box, 2);
            assert.ok(await waitFor(async () => !(await onTop()), 3000), 'the message box did not close');
            assert.deepEqual(page.problems.exceptions, []);
        });
    });

    it('writes the row chosen in a drop-down list', async () => {
        await load('list');
        await keepingScreenshot(page, 'list', async () => {
            await click(page, frame, LIST);
            // The row's text, wherever the library draws the open list.
            const row = await waitFor(() => frame.evaluate(() => {
                for (const t of document.querySelectorAll('text')) {
                    const r = t.getBoundingClientRect();
                    if (t.textContent.trim() === 'blue' && r.width > 0 && getComputedStyle(t).visibility !== 'hidden')
                        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
                }
                return null;
            }), 3000);
            assert.ok(row, 'the list did not open with its rows');
            const offset = await (await frame.frameElement()).boundingBox();
            await page.mouse.click(offset.x + row.x, offset.y + row.y, { delay: 30 });
            const chosen = () => page.evaluate(() => [Travenix.readContainer('choice'), Travenix.readContainer('choiceIndex')]);
            assert.ok(await waitFor(async () => (await chosen())[0] === 'blue', 3000),
                `the list wrote ${JSON.stringify(await chosen())}`);
            assert.deepEqual(await chosen(), ['blue', '1']);
        });
    });

    it('keeps two instances of one view apart', async () => {
        await load('two');
        await keepingScreenshot(page, 'two', async () => {
            const both = await openSecondMain(page);
            assert.ok(both, 'the second instance did not load');
            await hmi.writeVal('Temp', '55');
            await hmi.writeVal('Hide', '1');
            for (const f of both) {
                assert.ok(await waitFor(async () => (await group(f, TEXT)).text.includes('55'), 3 * period),
                    `an instance shows ${(await group(f, TEXT)).text}`);
                assert.ok(await waitFor(async () => !(await group(f, HIDDEN)).shown, 3 * period), 'an instance still shows');
            }
            await hmi.writeVal('Hide', '0');
            for (const f of both) assert.ok(await waitFor(async () => (await group(f, HIDDEN)).shown, 3 * period));
            assert.deepEqual(page.problems.exceptions, []);
        });
    });

    it('shows hostile texts as they are', async () => {
        await load('hostile');
        await keepingScreenshot(page, 'hostile', async () => {
            const values = ['<b>x</b> & "q" \'a\'', 'a\u2028b', 'x'.repeat(255), '</script><script>window.hacked=1</script>'];
            for (const value of values) {
                await hmi.writeVal('Label', value);
                const stored = await hmi.readVal('Label');
                const shown = await waitFor(async () => (await group(frame, LABEL)).text.includes(stored), 3 * period);
                assert.ok(shown, `Label ${JSON.stringify(value)} (stored ${JSON.stringify(stored)}) shows as ` +
                    JSON.stringify((await group(frame, LABEL)).text));
                assert.equal(await frame.evaluate((i) => document.getElementById(`tx_obj_${i}`).querySelector('b,script'),
                    LABEL), null, 'markup of a value became an element');
            }
            assert.equal(await frame.evaluate(() => window.hacked), undefined);
            await hmi.writeVal('Level', 'abc');
            await sleep(3 * period);
            const bar = await group(frame, BAR);
            assert.ok(bar && bar.shown, 'the bar graph is gone after a non-number');
            const drawing = await frame.evaluate((i) => document.getElementById(`tx_obj_${i}`).outerHTML, BAR);
            assert.ok(!/NaN|Infinity|undefined/.test(drawing), `the bar graph drew ${drawing}`);
            assert.deepEqual(page.problems.exceptions, []);
            assert.deepEqual(page.problems.console, []);
            await hmi.writeVal('Level', '25');
        });
    });
});

// Graphic plots and trend controls in the browser: a trend control's curve
// follows its PLC variable from the view's own refreshes, and a graphic
// plot draws the curve its container's curve commands give, at the places
// the runtime's mapping puts them. Points are read from the view's DOM.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { keepingScreenshot, openPage, waitForViewFrame } from './lib/browser.mjs';
import { WEB, waitFor } from './lib/hmi.mjs';
import { hmiAndBrowser } from './lib/session.mjs';

const TREND = 12, PLOT = 23;

// Runs in the view's frame: the curves painter i drew, each with its
// stroke and its points as [x, y] pairs.
function readCurves(i) {
    const g = document.getElementById(`tx_obj_${i}`);
    if (!g) return [];
    return [...g.querySelectorAll('polyline.txd-curve')].map((e) => ({
        stroke: getComputedStyle(e).stroke,
        points: (e.getAttribute('points') || '').trim().split(/\s+/).filter((p) => p !== '')
            .map((p) => p.split(',').map(Number)),
    }));
}

describe('plots and trends in the browser', () => {
    const s = hmiAndBrowser();
    let page, frame;

    async function load(name) {
        if (page) await page.close();
        page = await openPage(s.browser);
        await keepingScreenshot(page, `${name}-load`, async () => {
            await page.goto(s.hmi.url(`${WEB}/entry.html`), { waitUntil: 'load', timeout: 15000 });
            frame = await waitForViewFrame(page, 'main');
        });
    }

    it('a trend control\'s curve follows its variable written with writeVal', async () => {
        await load('trend');
        await keepingScreenshot(page, 'trend', async () => {
            const { hmi, period } = s;
            // The trend's box is 560,20 200x100, Temp plotted from 0 to 100:
            // a value v stands at y = 120 - v, the newest at the right edge.
            const last = async () => {
                const curves = await frame.evaluate(readCurves, TREND);
                if (curves.length !== 1) return null;
                const p = curves[0].points;
                return p.length > 0 ? { curve: curves[0], at: p[p.length - 1] } : null;
            };
            await hmi.writeVal('Temp', '21');
            const first = await waitFor(async () => {
                const l = await last();
                return l && l.curve.points.length >= 2 && Math.abs(l.at[1] - 99) < 0.5 ? l : null;
            }, 6 * period);
            assert.ok(first, `the trend's curve is ${JSON.stringify(await frame.evaluate(readCurves, TREND))}`);
            assert.equal(first.curve.stroke, 'rgb(255, 0, 0)');
            assert.ok(Math.abs(first.at[0] - 760) < 1, `the newest point stands at x ${first.at[0]}`);

            await hmi.writeVal('Temp', '80');
            const written = Date.now();
            const moved = await waitFor(async () => {
                const l = await last();
                return l && Math.abs(l.at[1] - 40) < 0.5 ? l : null;
            }, 2 * period);
            assert.ok(moved, `after ${Date.now() - written} ms the trend's curve is ` +
                JSON.stringify(await frame.evaluate(readCurves, TREND)));
            // The history stays: the earlier value is still on the curve, left
            // of the newest point, and every point lies in the box.
            const points = moved.curve.points;
            assert.ok(points.some(([x, y]) => Math.abs(y - 99) < 0.5 && x < moved.at[0]), JSON.stringify(points));
            for (const [x, y] of points) assert.ok(x >= 560 && x <= 760 && y >= 20 && y <= 120, `${x},${y}`);
        });
    });

    it('a graphic plot draws the curve of its curve commands', async () => {
        await load('plot');
        await keepingScreenshot(page, 'plot', async () => {
            // Box 560,380 200x100; the plot area is inset by 14 (172x72);
            // ranges 0..100 both ways: x 0, 50, 100 at 574, 660, 746; y 0
            // and 100 at 466 and 394.
            const curves = await waitFor(async () => {
                const c = await frame.evaluate(readCurves, PLOT);
                return c.length > 0 ? c : null;
            }, 10 * s.period);
            assert.deepEqual(curves, [{ stroke: 'rgb(0, 0, 255)', points: [[574, 466], [660, 394], [746, 466]] }]);
        });
    });
});

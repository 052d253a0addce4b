// Graphic plots and trend controls in the browser: a trend control's curve
// follows its PLC variable from the view's own refreshes, and a graphic
// plot draws the curve its container's curve commands give, at the places
// the runtime's mapping puts them. Points are read from the view's DOM.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { keepingScreenshot, openPage, openSecondMain, waitForViewFrame } from './lib/browser.mjs';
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

// Runs in the view's frame: what painter i drew for its plot, in order:
// lines with their stroke, width, dashes and points, dots as their pixel
// runs, texts.
function readPlot(i) {
    const g = document.getElementById(`tx_obj_${i}`);
    if (!g) return [];
    return [...g.querySelectorAll('.txd-curve,.txd-plot-text')].map((e) => {
        if (e.tagName === 'polyline')
            return [`line ${e.getAttribute('stroke')} ${e.getAttribute('stroke-width')}`,
                e.getAttribute('stroke-dasharray'), e.getAttribute('points')].filter((p) => p).join(' ');
        if (e.tagName === 'path') return `dot ${e.getAttribute('d')}`;
        return `text ${e.textContent}`;
    });
}

// Curve texts for the plot (box 560,380 200x100; each sets the ranges 0 to
// 100, so x 0, 10, 20, 50, 100 map to 574, 591, 608, 660, 746 and y 0, 50,
// 60, 100 to 466, 430, 422, 394) and what they draw. The instance's line
// colour is 404040.
const R = '#!crv#r0;100;0;100;';
const CURVES = [
    { what: 'a count of 1 reads one point and draws nothing', curve: `${R}#c1;10;10`, drawn: [] },
    { what: 'a count of 3 with two pairs draws one segment; the colour keyword in any case',
      curve: `${R}#SCOLOR;f;255,0,0;#c3;0;0;100;100`, drawn: ['line rgb(255, 0, 0) 1 574,466 746,394'] },
    { what: 'a line above the range is left out, one with one end above is clamped to the top',
      curve: `${R}#c2;0;150;50;200;#c2;0;50;50;150`, drawn: ['line rgb(64, 64, 64) 1 574,430 660,394'] },
    { what: 'line attributes: style 1 is dashed, width 3',
      curve: `${R}#SLineAttr;1;3;#c2;0;0;100;0`, drawn: ['line rgb(64, 64, 64) 3 18 19 574,466 746,466'] },
    { what: 'a dot is five runs of pixels around its point', curve: `${R}#d50;50`,
      drawn: ['dot M659 428h3v1h-3zM658 429h5v1h-5zM658 430h5v1h-5zM658 431h5v1h-5zM659 432h3v1h-3z'] },
    { what: 'a value naming itself stops at the nesting bound',
      loop: '#CONTAINERloop;#c2;0;0;100;100', curve: `${R}#CONTAINERloop`,
      drawn: ['line rgb(64, 64, 64) 1 574,466 746,394', 'line rgb(64, 64, 64) 1 574,466 746,394'] },
    { what: 'a curve file, which a view cannot read, shows its name', curve: `${R}#FILEcurves.crv`,
      drawn: ['text curves.crv'] },
    { what: 'a live trend point (y;x) draws from the pen\'s last point', curve: '50;10',
      drawn: ['line rgb(64, 64, 64) 1 574,466 591,430'] },
    { what: 'the next point goes on from there', curve: '60 20',
      drawn: ['line rgb(64, 64, 64) 1 574,466 591,430 608,422'] },
    { what: 'a value that does not begin with a number draws no point', curve: 'x;30',
      drawn: ['line rgb(64, 64, 64) 1 574,466 591,430 608,422'] },
    { what: 'an axis label stays with the plot', curve: `${R}#u xTime;0;10`, drawn: ['text Time'] },
];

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

            // A second instance of the view keeps its own history, from its
            // own load on: it never saw 21.
            const both = await openSecondMain(page);
            const second = both ? both.find((x) => x !== frame) : null;
            assert.ok(second, 'the second instance did not load');
            const other = await waitFor(async () => {
                const c = await second.evaluate(readCurves, TREND);
                return c.length === 1 && c[0].points.length >= 2 ? c[0].points : null;
            }, 6 * period);
            assert.ok(other, 'the second instance draws no curve');
            assert.ok(other.every(([, y]) => Math.abs(y - 40) < 0.5), JSON.stringify(other));
            const own = (await frame.evaluate(readCurves, TREND))[0].points;
            assert.ok(own.some(([, y]) => Math.abs(y - 99) < 0.5), JSON.stringify(own));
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

    it('draws curve commands, a curve file it cannot read and live trend points as the runtime does', async () => {
        await load('curves');
        await keepingScreenshot(page, 'curves', async () => {
            assert.ok(await waitFor(async () => (await frame.evaluate(readPlot, PLOT)).length > 0, 10 * s.period));
            const wrong = [];
            for (const row of CURVES) {
                await page.evaluate((c) => {
                    if (c.loop) window._TXIntern.RW_writeSource(5, 'loop', c.loop);
                    window._TXIntern.RW_writeSource(5, 'curve', c.curve);
                }, row);
                const want = JSON.stringify(row.drawn);
                const ok = await waitFor(async () => JSON.stringify(await frame.evaluate(readPlot, PLOT)) === want,
                    3 * s.period);
                if (!ok) wrong.push(`${row.what}: ${JSON.stringify(await frame.evaluate(readPlot, PLOT))}`);
            }
            assert.deepEqual(wrong, []);
            assert.deepEqual(page.problems.exceptions, []);
        });
    });
});

// The browser library's speed (bench/browser_view.sh runs it; not a test):
// a view of 1,000 painters (500 rectangles, 500 text fields of the PLC
// variables B0 ... B499) in entry.html in headless chromium.
// - Registered and drawn: the view loaded again and again (a new instance
//   each time), from its document's load event (whose handler registers
//   it) to every painter's group holding a drawn shape or text.
// - One refresh: all 500 values changed at once (the server restarted with
//   new values for its stand-in PLC runtime), from the start of the
//   VUZReadValues request that brought them to all 500 text fields showing
//   them; with the answer's own time and the count of PPO names the request
//   held.
import { launch, openPage, waitForViewFrame } from '../lib/browser.mjs';
import { WEB, builtHmi, waitFor } from '../lib/hmi.mjs';

const runs = Number(process.argv[2] || 11);
const PAINTERS = 1000, VALUES = 500;

// Installed in every document before its own scripts; in the benchmark view
// it times the load event, the drawing of every group and the showing of
// the values of window.__benchExpect(base): B<k> = base + k.
function probe(painters, values) {
    if (!location.pathname.endsWith('/bench_vad.svg')) return;
    const clock = () => performance.timeOrigin + performance.now();
    const result = (window.__bench = { load: 0, drawn: 0, applied: 0, base: 1000 });
    window.addEventListener('load', () => (result.load = clock()));
    const drawnGroup = (g) => g && g.querySelector('rect,ellipse,polygon,polyline,line,path,text') !== null;
    // Object 2k is a rectangle, 2k+1 the text field of B<k>.
    const shows = (k) => {
        const g = document.getElementById(`tx_obj_${2 * k + 1}`);
        return g !== null && g.textContent.includes(String(result.base + k));
    };
    let next = 0; // groups below it are drawn
    let shown = 0; // values below it are shown
    window.__benchExpect = (base) => {
        result.base = base;
        result.applied = 0;
        shown = 0;
    };
    new MutationObserver(() => {
        if (result.drawn === 0) {
            while (next < painters && drawnGroup(document.getElementById(`tx_obj_${next}`))) ++next;
            if (next === painters) result.drawn = clock();
        }
        if (result.applied === 0) {
            while (shown < values && shows(shown)) ++shown;
            if (shown === values) result.applied = clock();
        }
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

// The start and end of every VUZReadValues request, on the page's clock.
function requestTimes() {
    window.__vuz = [];
    new PerformanceObserver((list) => {
        for (const e of list.getEntries())
            if (e.name.includes('VUZReadValues'))
                window.__vuz.push({ start: performance.timeOrigin + e.startTime, end: performance.timeOrigin + e.responseEnd });
    }).observe({ type: 'resource', buffered: true });
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (v) => (v === undefined ? 'n/a' : `${v.toFixed(1)} ms`);
const varsFrom = (base) => Array.from({ length: VALUES }, (_, k) => [`B${k}`, 'INT', String(base + k)]);

const hmi = await builtHmi(varsFrom(1000), ['bench', 'MsgBox']);
const browser = await launch();
try {
    const page = await openPage(browser);
    await page.evaluateOnNewDocument(probe, PAINTERS, VALUES);
    await page.evaluateOnNewDocument(requestTimes);
    let biggest = 0;
    page.on('request', (r) => {
        if (r.url().includes('VUZReadValues')) biggest = Math.max(biggest, ((r.postData() || '').match(/B\d+/g) || []).length);
    });
    await page.goto(hmi.url(`${WEB}/entry.html`), { waitUntil: 'load', timeout: 30000 });
    await waitForViewFrame(page, 'bench', 30000);
    const benchFrame = () => page.frames().find((f) => !f.isDetached() && f.url().includes('bench_vad.svg'));
    const settled = (what) => waitFor(async () => {
        const f = benchFrame();
        const r = f ? await f.evaluate(() => window.__bench).catch(() => null) : null;
        return r && r[what] > 0 ? { f, r } : null;
    }, 20000);

    const drawn = [];
    for (let run = 0; run < runs; ++run) {
        // A new instance of the view each time; the first load warms up.
        if (run > 0) await page.evaluate(() => Travenix.LoadView('#TX_View_001', 'bench'));
        const got = await settled('drawn');
        if (!got) throw new Error(`load ${run}: the view was not drawn within 20 s`);
        if (run > 0) drawn.push(got.r.drawn - got.r.load);
    }
    if (!(await settled('applied'))) throw new Error('the first values never showed');

    const applied = [], answers = [];
    for (let run = 1; run <= runs; ++run) {
        const base = 1000 * (run + 1);
        await benchFrame().evaluate((b) => window.__benchExpect(b), base);
        await hmi.stop();
        hmi.writeVars(varsFrom(base));
        await hmi.start();
        const got = await settled('applied');
        if (!got) throw new Error(`refresh ${run}: the values ${base}... never showed`);
        const vuz = await page.evaluate(() => window.__vuz);
        const filling = vuz.filter((v) => v.start <= got.r.applied && v.end <= got.r.applied).pop();
        if (!filling || run === 1) continue; // the first refresh warms up
        applied.push(got.r.applied - filling.start);
        answers.push(filling.end - filling.start);
    }
    console.log(`browser view benchmark: ${PAINTERS} painters, ${VALUES} PPO values; medians of ${drawn.length} loads ` +
        `and ${applied.length} refreshes`);
    console.log(`  registered and drawn: ${ms(median(drawn))} (target 300 ms; min ${ms(Math.min(...drawn))}, ` +
        `max ${ms(Math.max(...drawn))})`);
    console.log(`  one refresh of ${VALUES} values answered and applied: ${ms(median(applied))} (target 50 ms; ` +
        `the request's answer alone ${ms(median(answers))}; max ${ms(Math.max(...applied))})`);
    console.log(`  PPO names in one VUZReadValues request: ${biggest} (target ${VALUES})`);
} finally {
    await browser.close();
    await hmi.dispose();
}

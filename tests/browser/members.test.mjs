// The calls the generated pages make against what the library defines:
// every `HMI.` member the view emitters can write (scanned from their
// sources), every `Travenix.` call of the start page, and every painter
// method a built view's own functions call on their painter.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, it } from 'node:test';

import { keepingScreenshot, openPage, waitForViewFrame } from './lib/browser.mjs';
import { WEB } from './lib/hmi.mjs';
import { hmiAndBrowser } from './lib/session.mjs';

const SOURCES = path.join(process.env.VARN_SOURCE_DIR || path.join(import.meta.dirname, '..', '..'), 'editor', 'webeditor');

// The names after `prefix.` in the emitters' sources.
function scanned(prefix) {
    const names = new Set();
    const pattern = new RegExp(`\\b${prefix}\\.([A-Za-z_][A-Za-z0-9_]*)`, 'g');
    for (const file of fs.readdirSync(SOURCES).filter((f) => f.endsWith('.cpp')))
        for (const m of fs.readFileSync(path.join(SOURCES, file), 'utf8').matchAll(pattern)) names.add(m[1]);
    return [...names].sort();
}

describe('the calls generated pages make', () => {
    const s = hmiAndBrowser();
    let page;

    before(async () => {
        page = await openPage(s.browser);
        await page.goto(s.hmi.url(`${WEB}/entry.html`), { waitUntil: 'load', timeout: 15000 });
    });

    it('finds in the library every HMI member the emitters write', async () => {
        const members = scanned('HMI');
        // The scan itself: the members the emitters are known to write.
        for (const known of ['registerSVG', 'destorySVG', 'mP', 'CMP', 'InfoType', 'DragInfoType', 'RW_readSource',
            'RW_readSource_parseInt', 'RW_writeSource', 'ACT_executeAction', 'ACT_executeOperation', 'startDrag',
            'noop', 'onSvgWindowError', 'VIEW_GAIN_FOCUS', 'VIEW_LOST_FOCUS', 'DRAW_OBJECT', 'INFO_T_TEQINDEX'])
            assert.ok(members.includes(known), `the scan missed HMI.${known}`);
        await keepingScreenshot(page, 'members', async () => {
            const missing = await page.evaluate((names) => {
                const hmi = window._TXIntern;
                if (hmi === null || typeof hmi !== 'object') return ['(no _TXIntern)'];
                return names.filter((n) => !(n in hmi) || hmi[n] === undefined);
            }, members);
            assert.deepEqual(missing, []);
        });
    });

    it('finds the start page\'s calls', async () => {
        const calls = scanned('Travenix');
        for (const known of ['Init', 'LoadView', 'LockInstance']) assert.ok(calls.includes(known), known);
        const missing = await page.evaluate((names) => {
            if (typeof window.Travenix !== 'object' || window.Travenix === null) return ['(no Travenix)'];
            return names.filter((n) => typeof window.Travenix[n] !== 'function');
        }, calls);
        assert.deepEqual(missing, []);
    });

    it('gives each painter the methods its view\'s functions call on it', async () => {
        await keepingScreenshot(page, 'painter-methods', async () => {
            const frame = await waitForViewFrame(page, 'main');
            const missing = await frame.evaluate(() => {
                const script = [...document.getElementsByTagName('script')].map((s) => s.textContent).join('\n');
                const wanted = new Map(); // object index -> methods
                for (const f of script.matchAll(/\nfunction tx_obj_(\d+)_\w+\(\)\n\{([\s\S]*?)\n\}\n/g))
                    for (const m of f[2].matchAll(/\bthis\.([A-Za-z_]\w*)\s*\(/g)) {
                        const i = Number(f[1]);
                        if (!wanted.has(i)) wanted.set(i, new Set());
                        wanted.get(i).add(m[1]);
                    }
                const objects = typeof SVG_getPObjArr === 'function' ? SVG_getPObjArr() : [];
                const out = [];
                for (const [i, methods] of wanted)
                    for (const m of methods)
                        if (!objects[i] || typeof objects[i][m] !== 'function') out.push(`tx_obj_${i}.${m}`);
                return out;
            });
            assert.deepEqual(missing, []);
        });
    });
});

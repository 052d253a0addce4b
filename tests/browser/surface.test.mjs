// The editor surface in the browser: a page opened and an object moved
// through the editor's commands reach the open surface as delta files,
// without reloading it; a surface that outgrows its slots is reloaded whole.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';

import { keepingScreenshot, openPage, viewFrame, waitForViewFrame } from './lib/browser.mjs';
import { waitFor } from './lib/hmi.mjs';
import { hmiAndBrowser } from './lib/session.mjs';
import { boxMismatch, group } from './lib/view.mjs';

// The surface: the deselection background's two objects, then the page's.
const PAGE_BASE = 2;

describe('the editor surface', () => {
    let surfaceUrl;
    const s = hmiAndBrowser(async (h) => (surfaceUrl = await h.openSurface()));
    let hmi, page;

    before(async () => {
        hmi = s.hmi;
        page = await openPage(s.browser);
    });

    const counter = async (name) => Number(await hmi.readEditor(name));
    // Waits until the surface shows the editor's last rebuild, as a person
    // who looks before the next click: a rebuild that lands while a delta is
    // on its way replaces it, and the surface then comes whole instead.
    const settled = async () => {
        const now = await counter('isModifiedCounter');
        const shown = () => page.evaluate(() => {
            const host = document.querySelector('[data-tx-view="loadCatalogP"]');
            return host ? Number(host.getAttribute('data-tx-modified')) : NaN;
        });
        assert.ok(await waitFor(async () => (await shown()) === now, 5000, 25),
            `the surface shows rebuild ${await shown()}, not ${now}`);
    };

    it('shows an opened page and a moved object from the delta files, then the whole surface after a forced reload',
        async () => {
            await keepingScreenshot(page, 'surface', async () => {
                await page.goto(hmi.url(surfaceUrl), { waitUntil: 'load', timeout: 15000 });
                let frame = await waitForViewFrame(page, 'loadCatalogP');
                // A document of its own that a full reload would replace.
                await frame.evaluate(() => (window.__sameDocument = true));
                const sameDocument = () => frame.evaluate(() => window.__sameDocument === true).catch(() => false);

                // The page, opened after the surface was loaded.
                const before = await counter('isModifiedCounter');
                await hmi.writeEditor('Open', 'main.vad');
                assert.equal(await counter('isModifiedCounter'), before + 1);
                const shown = await waitFor(async () => {
                    const g = await group(frame, PAGE_BASE);
                    return g && g.shown && g.width > 0 ? g : null;
                }, 5000);
                assert.ok(shown, 'the opened page\'s first object did not come');
                assert.equal(boxMismatch(shown, { x: 20, y: 20, width: 80, height: 40 }, 3), '');
                assert.ok(await sameDocument(), 'the surface was reloaded for a delta');

                // A move through the editor's commands.
                await settled();
                await hmi.writeEditor('setGrid', '0');
                await settled();
                await hmi.writeEditor('selectObj', '0');
                await settled();
                await hmi.writeEditor('obj.rect.x', '200');
                assert.equal(await hmi.readEditor('obj.rect.x'), '200');
                const moved = await waitFor(async () => {
                    const g = await group(frame, PAGE_BASE);
                    return g && boxMismatch(g, { x: 200, y: 20, width: 80, height: 40 }, 3) === '' ? g : null;
                }, 5000);
                assert.ok(moved, `the moved object stands at ${JSON.stringify(await group(frame, PAGE_BASE))}`);
                assert.ok(await sameDocument(), 'the surface was reloaded for a move');
                const fetched = (name) => page.paths.filter((p) => p.endsWith(`/${name}`)).length;
                assert.equal(fetched('loadCatalogP_vad.svg'), 1, 'the surface view was fetched again for a delta');
                assert.ok(fetched('delta_vad.svg') >= 2 && fetched('deltajs_vad.svg') >= 2,
                    `delta files fetched: ${fetched('delta_vad.svg')} and ${fetched('deltajs_vad.svg')}`);
                const full = await counter('forceFullReloadCounter');

                // Painters added until the page outgrows its slots: the whole
                // surface view is regenerated and reloaded.
                let added = 0;
                while ((await counter('forceFullReloadCounter')) === full && added < 200) {
                    await hmi.writeEditor('addPainter', 'rect');
                    ++added;
                }
                assert.ok(added < 200, 'the surface never outgrew its slots');
                const objects = Number(await hmi.readEditor('numberOfObjects'));
                const reloaded = await waitFor(async () => {
                    const f = viewFrame(page, 'loadCatalogP');
                    if (!f) return null;
                    const fresh = await f.evaluate(() => window.__sameDocument !== true && document.readyState === 'complete')
                        .catch(() => false);
                    return fresh ? f : null;
                }, 8000);
                assert.ok(reloaded, 'the surface was not reloaded');
                assert.equal(fetched('loadCatalogP_vad.svg'), 2, 'the whole surface view was not fetched once more');
                frame = reloaded;
                const last = await waitFor(async () => {
                    const g = await group(frame, PAGE_BASE + objects - 1);
                    return g && g.shown ? g : null;
                }, 5000);
                assert.ok(last, `the last added object (${PAGE_BASE + objects - 1}) is not on the reloaded surface`);
                const first = await group(frame, PAGE_BASE);
                assert.equal(boxMismatch(first, { x: 200, y: 20, width: 80, height: 40 }, 3), '');
                assert.deepEqual(page.problems.exceptions, []);
            });
        });
});

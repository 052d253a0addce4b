// A page under a server that goes away and comes back, and a view that
// answers 404: the page keeps what it showed, throws nothing, and recovers;
// a missing view shows a message instead of a white page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { describe, it } from 'node:test';

import { keepingScreenshot, openPage, waitForViewFrame } from './lib/browser.mjs';
import { WEB, WORKING, sleep, waitFor } from './lib/hmi.mjs';
import { hmiAndBrowser } from './lib/session.mjs';
import { group } from './lib/view.mjs';

const TEXT = 4;

describe('a page when the server fails', () => {
    const s = hmiAndBrowser();

    it('keeps its values while the server is stopped and follows them again after a restart', async () => {
        const { hmi, browser, period } = s;
        const page = await openPage(browser);
        await keepingScreenshot(page, 'restart', async () => {
            await page.goto(hmi.url(`${WEB}/entry.html`), { waitUntil: 'load', timeout: 15000 });
            const frame = await waitForViewFrame(page, 'main');
            assert.ok(await waitFor(async () => (await group(frame, TEXT)).text.includes('21'), 4 * period));
            await hmi.stop();
            await sleep(4 * period);
            assert.ok((await group(frame, TEXT)).text.includes('21'), 'the last value is gone while the server is away');
            assert.deepEqual(page.problems.exceptions, []);
            await hmi.start();
            await hmi.writeVal('Temp', '66');
            assert.ok(await waitFor(async () => (await group(frame, TEXT)).text.includes('66'), 6 * period + 2000),
                `after the restart the text field shows ${(await group(frame, TEXT)).text}`);
            assert.deepEqual(page.problems.exceptions, []);
        });
        await page.close();
    });

    it('shows a message for a view that answers 404', async () => {
        const { hmi, browser } = s;
        const entry = fs.readFileSync(hmi.file(`${WORKING}/entry.html`), 'latin1');
        const missing = entry.replace(/Travenix\.LoadView\("#TX_View_001", "[^"]*"\)/,
            'Travenix.LoadView("#TX_View_001", "nosuch")');
        assert.notEqual(missing, entry);
        fs.writeFileSync(hmi.file(`${WORKING}/missing.html`), missing, 'latin1');
        const page = await openPage(browser);
        await keepingScreenshot(page, 'view404', async () => {
            await page.goto(hmi.url(`${WEB}/missing.html`), { waitUntil: 'load', timeout: 15000 });
            assert.ok(await waitFor(() => page.problems.status.some((s) => s.startsWith('404 ') && s.includes('nosuch')),
                5000), `no 404 for the view: ${JSON.stringify(page.problems)}`);
            // The page or a frame names the missing view, and no exception.
            const texts = async () => {
                const all = [];
                for (const f of page.frames())
                    all.push(await f.evaluate(() => (document.body ? document.body.innerText : '') || '').catch(() => ''));
                return all.join('\n');
            };
            assert.ok(await waitFor(async () => (await texts()).includes('nosuch'), 5000),
                `no message names the view: ${JSON.stringify(await texts())}`);
            assert.deepEqual(page.problems.exceptions, []);
        });
        await page.close();
    });
});

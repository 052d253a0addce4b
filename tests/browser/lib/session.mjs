// The hooks every browser test file starts with: a built HMI and a browser
// for the tests of the enclosing describe, both gone after them.
import { after, before } from 'node:test';

import { launch } from './browser.mjs';
import { builtHmi } from './hmi.mjs';

// The returned object holds hmi, browser and period (the page's refresh
// period) once the tests run; prepare(hmi), when given, runs after the
// build.
export function hmiAndBrowser(prepare = async () => {}) {
    const s = { hmi: null, browser: null, period: 1000 };
    before(async () => {
        s.hmi = await builtHmi();
        s.period = s.hmi.period();
        await prepare(s.hmi);
        s.browser = await launch();
    });
    after(async () => {
        if (s.browser) await s.browser.close();
        if (s.hmi) await s.hmi.dispose();
    });
    return s;
}

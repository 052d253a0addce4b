// The hooks every browser test file starts with: a built HMI and a browser
// for the tests of the enclosing describe, both gone after them.
import { after, before } from 'node:test';

import { launch } from './browser.mjs';
import { DemoHmi } from './demo.mjs';
import { Person } from './editor.mjs';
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

// The demo as ./run.sh lays it out, its server started, and a person with a
// browser: the returned object holds hmi, browser and person once the tests
// of the enclosing describe run; all are gone after them.
export function demoAndPerson() {
    const s = { hmi: null, browser: null, person: null };
    before(async () => {
        s.hmi = new DemoHmi();
        await s.hmi.prepare();
        await s.hmi.start();
        s.browser = await launch();
        s.person = new Person(s.hmi, s.browser);
    });
    after(async () => {
        if (s.browser) await s.browser.close();
        if (s.hmi) await s.hmi.dispose();
    });
    return s;
}

// The editor's own pages beside the projects, driven by the mouse (and the
// keyboard where a person types) over the demo as ./run.sh lays it out: a
// project made by the wizard, a language text edited, saved and found in
// its language file, and the project's runtime server typed, kept, and
// the runtime built and sent to a second server; all found again after a
// restart. The tests never write an editor command themselves.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';

import { launch, waitForViewFrame } from './lib/browser.mjs';
import { DemoHmi } from './lib/demo.mjs';
import { Person, START } from './lib/editor.mjs';
import { Hmi, WEB, WORKING, waitFor } from './lib/hmi.mjs';
import { back, choose, chosen, failureShown, findPainter, openFromStart, outcome } from './lib/pages.mjs';

const PROJECT = 'plant';
const name = (i) => ({ source: `WREL.projectName[${i}` });
const cell = (language, row) => ({ source: `WREL.lang${language}[${row}` });

// The runtime server: another server of ours that takes uploads into a
// folder of its own.
async function runtimeServer() {
    const runtime = new Hmi();
    await runtime.prepare();
    fs.writeFileSync(runtime.file('VarnWebServ.xml'),
        '<?xml version="1.0" encoding="UTF-8"?>\r\n<VarnWebServ>\r\n<version>114</version>\r\n' +
        '<alarm_logger_enable>0</alarm_logger_enable>\r\n<trend_logger_enable>0</trend_logger_enable>\r\n' +
        '<basic_enable>0</basic_enable>\r\n<field_download_allow_flag>1</field_download_allow_flag>\r\n' +
        `<field_download_path>${runtime.file('upload')}</field_download_path>\r\n</VarnWebServ>\r\n`);
    await runtime.start();
    return runtime;
}

describe("the editor's languages, wizard and runtime pages driven by the mouse", () => {
    let hmi, runtime, browser, person;

    before(async () => {
        hmi = new DemoHmi();
        await hmi.prepare();
        await hmi.start();
        runtime = await runtimeServer();
        browser = await launch();
        person = new Person(hmi, browser);
    });

    after(async () => {
        if (browser) await browser.close();
        if (runtime) await runtime.dispose();
        if (hmi) await hmi.dispose();
    });

    it('makes projects with the wizard, a typed name and the proposed one, and lists them', async () => {
        await person.open(START);
        await person.step('wizard', async () => {
            let wizard = await openFromStart(person, 'wizard');
            // The editor's defaults stand chosen until the person clicks.
            await waitFor(() => findPainter(wizard, { text: '7 inch' }), 5000, 50);
            for (const text of ['10.1 inch', 'Flat', 'Top', 'Four']) await choose(person, wizard, text);
            for (const text of ['7 inch', 'Glossy', 'Left', 'One'])
                assert.equal(await chosen(wizard, text), false, `${text} is still shown chosen`);
            for (const [variable, value] of [['displaySize', '101'], ['wizardStyle', 'flat'],
                ['navigationStyle', 'top'], ['multiLang', '1']])
                assert.equal(await hmi.readEditor(variable), value, variable);
            await person.typeInto(wizard, name(0), PROJECT);
            await person.showsText(wizard, name(0), PROJECT);
            await person.clickOn(wizard, { text: 'Create' });
            let projects = await waitForViewFrame(person.page, 'Projects');
            await person.showsText(projects, name(0), PROJECT);
            await person.showsText(projects, { source: 'WREL.currentProjectName' }, PROJECT);
            await person.showsText(projects, { source: 'WREL.currentProjectViewName[0' }, 'view1.vad');
            await person.showsText(projects, { source: 'WREL.commandStatus' }, 'createConfig done');
            assert.ok(fs.existsSync(hmi.file(`${WORKING}/${PROJECT}_webprjcfg.xml`)), 'no configuration written');

            // The second project takes the name the editor proposes; the
            // choices made before stay chosen.
            await back(person, projects);
            wizard = await openFromStart(person, 'wizard');
            await choose(person, wizard, '10.1 inch');
            await person.showsText(wizard, { source: 'WREL.newProjectName' }, 'project2');
            await person.clickOn(wizard, { text: 'Take' });
            await person.showsText(wizard, name(1), 'project2');
            await person.clickOn(wizard, { text: 'Create' });
            projects = await waitForViewFrame(person.page, 'Projects');
            await person.showsText(projects, name(1), 'project2');
            await person.showsText(projects, { source: 'WREL.currentProjectName' }, 'project2');
            await person.showsText(projects, name(0), PROJECT);
            await back(person, projects);
        });
    });

    it('says so when the wizard is given a name no file may have, or a listed project\'s, which it opens', async () => {
        await person.step('wizard-twice', async () => {
            const wizard = await openFromStart(person, 'wizard');
            assert.equal(await findPainter(wizard, { text: 'Create' }), null, 'Create is offered without a name');
            // A name that cannot become file names is refused where the
            // person sees it, and leaves Create away.
            await person.typeInto(wizard, name(2), 'my plant');
            await failureShown(person, wizard, 'projectName refused name [my plant]', 'WREL.projectName%5B2+my%20plant');
            assert.equal(await findPainter(wizard, { text: 'Create' }), null, 'Create is offered for a refused name');
            await person.typeInto(wizard, name(2), PROJECT);
            await person.clickOn(wizard, { text: 'Create' });
            const projects = await waitForViewFrame(person.page, 'Projects');
            await failureShown(person, projects,
                `numberOfProjects failed: numberOfProjects: a project is named [${PROJECT}] already`,
                'WREL.numberOfProjects+3');
            await person.showsText(projects, { source: 'WREL.currentProjectName' }, PROJECT);
            // The name stays in the slot after the last, to be changed.
            await person.showsText(projects, name(2), PROJECT);
            await person.shown(projects, { text: 'Add', maxX: 500 });
            assert.equal(await hmi.readEditor('numberOfProjects'), '2');
            await back(person, projects);
        });
    });

    it('edits a language text, saves it into its language file and finds it again', async () => {
        await person.step('languages', async () => {
            const languages = await openFromStart(person, 'languages');
            await person.showsText(languages, { source: 'WREL.currentProjectName' }, PROJECT);
            await person.showsText(languages, cell(0, 1), 'LANG_SYMB');
            assert.equal(await findPainter(languages, cell(0, 2)), null, 'a row without a tag is shown');
            // The wizard's choice of languages shows here too.
            assert.ok(await waitFor(() => chosen(languages, 'Four'), 5000, 50), 'four languages are not shown chosen');
            await choose(person, languages, 'One');
            assert.equal(await hmi.readEditor('multiLang'), '0');
            await person.typeInto(languages, cell(2, 1), 'DE');
            await person.showsText(languages, cell(2, 1), 'DE');
            await person.clickOn(languages, { text: 'Save texts' });
            await outcome(person, languages, 'saveHTMLTags done');
            const file = fs.readFileSync(hmi.file(`${WORKING}/lang2.csv`));
            assert.equal(file.toString('latin1'), '\xEF\xBB\xBFLANG_SYMB;DE\r\n');
            assert.equal(fs.readFileSync(hmi.file(`${WORKING}/lang1.csv`), 'latin1'), '\xEF\xBB\xBFLANG_SYMB;EN\r\n');
            // A text typed and not saved gives way to its file's when the
            // tags are found again; the saved one stays.
            await person.typeInto(languages, cell(3, 1), 'FR');
            await person.showsText(languages, cell(3, 1), 'FR');
            await person.clickOn(languages, { text: 'Find tags' });
            await outcome(person, languages, 'findHTMLTags done');
            await person.showsText(languages, cell(3, 1), 'EN');
            await person.showsText(languages, cell(2, 1), 'DE');
            await back(person, languages);
        });
    });

    it("keeps the runtime server's URL, user and password, and builds the runtime to it", async () => {
        const url = `http://127.0.0.1:${runtime.port}/`;
        const secret = 'se-cr3t';
        await person.step('runtime', async () => {
            const page = await openFromStart(person, 'runtime');
            await person.showsText(page, { source: 'WREL.currentProjectName' }, PROJECT);
            // Without a runtime server there is nothing to build to.
            await person.clickOn(page, { text: 'Build runtime' });
            await failureShown(person, page, 'buildRT failed: Error: lvlibRT URL not defined!', 'WREL.buildRT+1');
            await person.typeInto(page, { source: 'WREL.LVLibRTURL' }, url);
            await person.showsText(page, { source: 'WREL.LVLibRTURL' }, url);
            await person.typeInto(page, { source: 'WREL.User' }, 'operator');
            await person.showsText(page, { source: 'WREL.User' }, 'operator');
            // The password is typed into a password input and never shown.
            await person.clickOn(page, { source: 'WREL.Password' });
            const input = await person.page.waitForSelector('#TX_KeypadInput', { visible: true, timeout: 3000 });
            assert.equal(await input.evaluate((e) => e.type), 'password');
            await input.click({ clickCount: 3 });
            await person.page.keyboard.type(secret);
            await person.page.keyboard.press('Enter');
            await person.page.waitForSelector('#TX_KeypadInput', { hidden: true, timeout: 3000 });
            await person.showsText(page, { source: 'WREL.Password' }, '****');
            for (const f of person.page.frames())
                assert.ok(!(await f.content()).includes(secret), `the password stands in ${f.url()}`);
            await person.clickOn(page, { text: 'Keep' });
            await outcome(person, page, 'createProjectFileList done');
            const config = fs.readFileSync(hmi.file(`${WORKING}/${PROJECT}_webprjcfg.xml`), 'utf8');
            assert.ok(config.includes(url) && config.includes('operator'), config);
            // The files that hold it are not served, nor is it read back.
            for (const file of [`${PROJECT}_webprjcfg.xml`, `${PROJECT}.txp`]) {
                const answer = await hmi.get(`${WEB}/${file}`);
                assert.ok(answer.status !== 200 && !answer.body.includes(secret), `${file} is served`);
            }
            assert.equal(await hmi.readEditor('Password'), '****');

            await person.typeInto(page, { source: 'WREL.myIP' }, `HTTP://127.0.0.1:${hmi.port}/txdefault/`);
            await person.showsText(page, { source: 'WREL.thisServersIPAddress' }, `127.0.0.1:${hmi.port}`);

            await person.clickOn(page, { text: 'Build runtime' });
            await outcome(person, page, 'buildRT done', 15000);
            const built = fs.readFileSync(hmi.file(`${WORKING}/lvlibRT.vad`));
            const arrived = await waitFor(() => fs.existsSync(runtime.file('upload/lvlibRT.vad')), 5000, 50);
            assert.ok(arrived, 'the runtime server got no page');
            assert.ok(fs.readFileSync(runtime.file('upload/lvlibRT.vad')).equals(built), 'the page arrived changed');
        });
    });

    it('finds the wizard projects, the language text and the runtime server again after a restart', async () => {
        await hmi.restart();
        await person.open(START);
        await person.step('restart', async () => {
            const projects = await person.projectsPage();
            await person.showsText(projects, name(0), PROJECT);
            await person.showsText(projects, name(1), 'project2');
            await back(person, projects);
            const page = await openFromStart(person, 'runtime');
            await person.showsText(page, { source: 'WREL.LVLibRTURL' }, `http://127.0.0.1:${runtime.port}/`);
            await person.showsText(page, { source: 'WREL.User' }, 'operator');
            await back(person, page);
            const languages = await openFromStart(person, 'languages');
            await person.showsText(languages, cell(2, 1), 'DE');
        });
    });
});

// The library's value rules against the runtime's own: every question of
// the table is answered by browser/hmi_worker.js (in node) and by the
// runtime's C++ (browser_value_reference), and the answers must agree.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';

const source = process.env.VARN_SOURCE_DIR || path.join(import.meta.dirname, '..', '..');
const W = createRequire(import.meta.url)(path.join(source, 'browser', 'hmi_worker.js'));

const NUMBERS = ['0', '1', '-1', '1.0', '1.5', ' 2', '+3', '--3', '1e3', '12.5e1x', '.5', '5.', 'abc', '', '0x1F',
    '0X10', '010', '-0x10', '4294967295', '4294967296', '-4294967297', '2147483648', '-2147483649', '1e400', 'nan',
    'inf', '3 4', '\t7', '1,5', '٣'];
const PAIRS = [['1', '1.0'], ['1', '2'], ['2', '1'], ['abc', 'ABC'], ['abc', 'abd'], ['', ''], ['', '0'], ['0x10', '16'],
    ['7', '3'], ['4', '3'], ['1e2', '100'], [' 5', '5'], ['5x', '5'], ['-0', '0'], ['0', '0'], ['0', '1'],
    ['4294967296', '1'], ['a<b', 'a<b'], ['1.0000000001', '1']];

// Each question: the reference program's function and arguments, and how
// the library answers it.
const QUESTIONS = [];
const ask = (args, library) => QUESTIONS.push({ args, library });
for (let op = 0; op <= 17; ++op)
    for (const [a, b] of PAIRS) ask(['cmp', String(op), a, b], () => (W.compare(op, a, b) ? '1' : '0'));
for (const a of NUMBERS) {
    ask(['dbl', a], () => String(W.toDouble(a)));
    ask(['u32', a], () => String(W.toUint32(a)));
    ask(['i32', a], () => String(W.toInt32(a)));
}
for (const v of ['0', '1', '-1', '0.5', '123456', '1234567', '0.0001', '0.00001', '1e100', '-2.5e-7', '3.14159265',
    '999999.5', '100000', '1e6', '-0'])
    ask(['g', v], () => W.formatG(Number(v)));
const OPERATIONS = [
    ['ADD', '1', '2'], ['ADD', '1.5', '2'], ['ADD', '2147483647', '1'], ['ADD', 'abc', '1'], ['SUB', '1', '3'],
    ['MULT', '3', '-4'], ['MULT', '0.1', '3'], ['DIV', '7', '2'], ['DIV', '1', '0'], ['DIV', '6', '3'],
    ['AND', '12', '10'], ['OR', '12', '10'], ['XOR', '12', '10'], ['NAND', '12', '10'], ['NOR', '12', '10'],
    ['XNOR', '12', '10'], ['LSL', '1', '4'], ['LSR', '256', '4'], ['LSL', '1', '40'], ['ASR', '-16', '2'],
    ['ASR', '-16', '40'], ['NOT', '0'], ['!', '0'], ['!', '5'], ['STRLEN', 'häh'], ['GETCHAR2INT', 'häh', '1'],
    ['GETCHAR2STR', 'häh', '1'], ['GETINDEXOF', 'abcabc', 'c'], ['GETINDEXOF', 'abcabc', 'c', '3'],
    ['GETINDEXOF', 'abc', 'x'], ['POW', '2', '10'], ['POW', '2', '0.5'], ['SQRT', '2'], ['SIN', '0'], ['LOG', '0'],
    ['LOG', '-1'], ['BASE64ENC', 'hello'], ['BASE64HENC', '48656c6c6f'], ['BASE64HENC', '4'], ['SHA256', 'abc'],
    ['CONVERT_UTS2TXT', '86400', '4'], ['CONVERT_UTS2TXT', '1700000000', '1'], ['NOSUCH', '1', '2'],
];
for (const [name, a, b = null, c = null] of OPERATIONS)
    ask(['op', name, a, b ?? '<null>', c ?? '<null>', '<null>'], () => W.operate(name, a, b, c, null));
ask(['op', 'BSET', '4', '<null>', '<null>', '1'], () => W.operate('BSET', '4', null, null, '1'));
ask(['op', 'BCLR', '4', '<null>', '<null>', '7'], () => W.operate('BCLR', '4', null, null, '7'));
for (const t of ['0', '86399', '951782400', '2147483647', '-1'])
    for (let layout = 0; layout <= 8; ++layout)
        ask(['uts', t, String(layout)], () => W.uts2txt(Number(t), layout));
for (const [text, index] of [['a\nb\nc', 0], ['a\nb\nc', 1], ['a\nb\nc', 2], ['a\nb\nc', 3], ['a\u00a2b', 0],
    ['#sp;\na\n#sp;\nb', 1], ['#sp;\na\n#sp;\nb', 0], ['', 0], ['a\n', 0]])
    ask(['rm', text, String(index)], () => W.removeLine(text, index));

const escape = (t) => t.replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/\t/g, '\\t');
const unescape = (t) => t.replace(/\\(.)/g, (_, c) => (c === 'n' ? '\n' : c === 't' ? '\t' : c));

function referenceAnswers() {
    const program = process.env.VARN_VALUE_REFERENCE;
    if (!program) throw new Error('VARN_VALUE_REFERENCE is not set (the tests run through ctest or run.sh)');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'varn-values-'));
    try {
        const out = path.join(dir, 'answers.txt');
        execFileSync(program, [out], { input: QUESTIONS.map((q) => q.args.map(escape).join('\t')).join('\n') + '\n',
            stdio: ['pipe', 'ignore', 'inherit'], timeout: 30000 });
        return fs.readFileSync(out, 'utf8').split('\n').slice(0, QUESTIONS.length).map(unescape);
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// Doubles agree when they print alike or differ in the last digits only.
function agree(kind, runtime, library) {
    if (kind !== 'dbl') return runtime === library;
    const r = Number(runtime), l = Number(library);
    return r === l || Math.abs(r - l) <= 1e-12 * Math.abs(r);
}

describe('the value rules', () => {
    it('answer as the runtime does', () => {
        const reference = referenceAnswers();
        assert.equal(reference.length, QUESTIONS.length);
        const differ = [];
        QUESTIONS.forEach((q, i) => {
            let library;
            try {
                library = String(q.library());
            } catch (e) {
                library = `(throws ${e.message})`;
            }
            if (!agree(q.args[0], reference[i], library))
                differ.push(`${q.args.map((a) => JSON.stringify(a)).join(' ')}: runtime ${JSON.stringify(reference[i])}, ` +
                    `library ${JSON.stringify(library)}`);
        });
        assert.deepEqual(differ, []);
    });

    it('takes hostile values apart in a VUZ answer', () => {
        const names = ['A', 'B<', 'C&', 'D'];
        // The server sends values as they are: a value may hold the element
        // ends (only the exact head of the next item would be ambiguous).
        const values = { A: 'a</v>b</i>c</item_list>', 'B<': 'a&b<c>', 'C&': '', D: '\u2028"\'' };
        const request = W.vuzRequest(names, 'v');
        // The server answers the request with each value after its name.
        let answer = request;
        for (const n of names) {
            const head = `<i><n>${W.vuzEncode(n)}</n>`;
            answer = answer.replace(`${head}</i>`, `${head}<v>${values[n]}</v></i>`);
        }
        assert.deepEqual({ ...W.vuzParse(names, answer) }, values);
        assert.equal(W.vuzParse(names, 'garbage'), null);
        assert.equal(W.vuzParse(names, answer.slice(0, answer.length / 2)), null);
    });
});

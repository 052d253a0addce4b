/*
 * The value side of the browser library: how values travel to and from the
 * server and what the runtime's numbers mean for them. Nothing here touches
 * the page: hmi_min.js draws and reacts, this file only computes.
 *
 * The server's value CGIs:
 *  - cgi-bin/VUZReadValues.exe takes an XML list of names and answers the
 *    same text with "<v>value</v>" after every name; the values come back
 *    unescaped, so the answer is cut along the items we sent, never parsed
 *    as XML.
 *  - cgi-bin/writeVal.exe?NAME+VALUE writes one value (both URL-encoded).
 */
(function (root) {
    'use strict';

    // --- VUZ request and answer -------------------------------------------------------------

    // The server decodes only these three entities in a name.
    function vuzEncode(text) {
        return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    }

    function itemHead(name) { return '<i><n>' + vuzEncode(name) + '</n>'; }

    // The request body for a list of names: one line, no blanks between
    // elements. Empty names get no value from the server and are left out.
    function vuzRequest(names, fileName) {
        var items = [];
        for (var i = 0; i < names.length; i++) {
            if (names[i] !== '' && names[i] != null) items.push(itemHead(names[i]) + '</i>');
        }
        return '<body><version>1.2</version><client>Travenix</client><client_ver>1.0</client_ver>' +
            '<file_name>' + vuzEncode(fileName || 'view') + '</file_name><action>Read</action>' +
            '<item_list_size>' + items.length + '</item_list_size><item_list>' + items.join('') +
            '</item_list></body>';
    }

    // The values of an answer to vuzRequest(names): an object name -> value,
    // or null when the answer is not one to that request. A value may hold
    // '<', '&' or even "</v>": it ends where the next item we sent begins.
    function vuzParse(names, answer) {
        if (typeof answer !== 'string') return null;
        var sent = [];
        for (var i = 0; i < names.length; i++) if (names[i] !== '' && names[i] != null) sent.push(String(names[i]));
        var values = Object.create(null);
        var at = answer.indexOf('<item_list>');
        if (at < 0) return null;
        for (var k = 0; k < sent.length; k++) {
            var head = itemHead(sent[k]) + '<v>';
            var start = answer.indexOf(head, at);
            if (start < 0) return null;
            start += head.length;
            var next = k + 1 < sent.length ? '</v></i>' + itemHead(sent[k + 1]) : '</v></i></item_list>';
            var end = k + 1 < sent.length ? answer.indexOf(next, start) : answer.lastIndexOf(next);
            if (end < start) return null;
            values[sent[k]] = answer.substring(start, end);
            at = end;
        }
        return values;
    }

    function writeValUrl(base, name, value) {
        return base + 'cgi-bin/writeVal.exe?' + encodeURIComponent(name) + '+' + encodeURIComponent(value);
    }

    // --- Numbers as the device reads them -------------------------------------------------------

    var DECIMAL = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

    // strtod: the longest number at the start (blanks first; decimal, or
    // hexadecimal after 0x) and where it ends; null for none, as for NaN and
    // infinity.
    function readDouble(text) {
        if (text == null) return null;
        var t = String(text);
        var hex = /^\s*([+-]?)0[xX]([0-9a-fA-F]+)/.exec(t);
        if (hex !== null) {
            var h = parseInt(hex[2], 16);
            return isFinite(h) ? {value: hex[1] === '-' ? -h : h, end: hex[0].length} : null;
        }
        var m = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(t);
        if (m === null) return null;
        var v = parseFloat(m[0]);
        return isFinite(v) ? {value: v, end: m[0].length} : null;
    }

    // "%lf": 0 where nothing reads.
    function toDouble(text) {
        var r = readDouble(text);
        return r === null ? 0 : r.value;
    }

    // "%lf%c" converts exactly one field: the whole text is the number.
    function isNumber(text) {
        var r = readDouble(text);
        return r !== null && r.end === String(text).length;
    }

    // A decimal number and nothing else (blanks before it).
    function isDecimal(text) { return text != null && DECIMAL.test(String(text)) && isFinite(parseFloat(text)); }

    // strtol base 10 of a 32-bit long: saturating, 0 for no digits.
    function toInt32(text) {
        if (text == null) return 0;
        var m = /^\s*([+-]?\d+)/.exec(String(text));
        if (m === null) return 0;
        var v = parseInt(m[1], 10);
        if (v > 2147483647) return 2147483647;
        if (v < -2147483648) return -2147483648;
        return v;
    }

    // strtoul with automatic base of a 32-bit unsigned long: a negative
    // text is the negated value modulo 2^32, beyond 32 bits 0xFFFFFFFF.
    function toUint32(text) {
        if (text == null) return 0;
        var m = /^\s*([+-]?)(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9]\d*)/.exec(String(text));
        if (m === null) return 0;
        var digits = m[2];
        var v = /^0[xX]/.test(digits) ? parseInt(digits.substring(2), 16)
            : digits.length > 1 && digits[0] === '0' ? parseInt(digits, 8) : parseInt(digits, 10);
        if (!(v <= 4294967295)) return 4294967295;
        return m[1] === '-' ? (4294967296 - v) % 4294967296 : v;
    }

    // C's "%G": six significant digits, exponent form outside 1e-4 .. 1e6.
    function formatG(v, precision) {
        if (isNaN(v)) return 'NAN';
        if (!isFinite(v)) return v < 0 ? '-INF' : 'INF';
        var p = precision === undefined ? 6 : Math.max(precision, 1);
        if (v === 0) return (1 / v < 0) ? '-0' : '0';
        var exp = Math.floor(Math.log10(Math.abs(v)));
        var rounded = Number(Math.abs(v).toExponential(p - 1));
        exp = Math.floor(Math.log10(rounded));
        var text;
        if (exp < -4 || exp >= p) {
            text = v.toExponential(p - 1).replace(/\.?0+e/, 'e');
            text = text.replace(/e([+-])(\d)$/, 'e$10$2').toUpperCase();
        } else {
            text = v.toFixed(Math.max(p - 1 - exp, 0));
            if (text.indexOf('.') >= 0) text = text.replace(/0+$/, '').replace(/\.$/, '');
        }
        return text;
    }

    // --- Comparisons (the runtime's operators) -------------------------------------------------------

    function numbersEqual(a, b) {
        if (isDecimal(a) && isDecimal(b)) return parseFloat(a) === parseFloat(b);
        return a === b;
    }

    function compare(op, a, b) {
        a = a == null ? '' : String(a);
        b = b == null ? '' : String(b);
        switch (op) {
        case 0: case 2: return true;
        case 1: return numbersEqual(a, b);
        case 3: return !numbersEqual(a, b);
        case 4: return toDouble(a) > toDouble(b);
        case 5: return toDouble(a) >= toDouble(b);
        case 6: return toDouble(a) < toDouble(b);
        case 7: return toDouble(a) <= toDouble(b);
        case 8: { var bits = toUint32(b); return ((toUint32(a) & bits) >>> 0) === bits; }
        case 9: return ((toUint32(a) & toUint32(b)) >>> 0) === 0;
        case 10: return ((toUint32(a) & toUint32(b)) >>> 0) !== 0;
        case 11: return a.toLowerCase() === b.toLowerCase();
        case 12: return a.toLowerCase() !== b.toLowerCase();
        case 13: return /^\s*[+-]?\d+$/.test(a);
        case 14: return isNumber(a);
        case 15: return toUint32(a) === 0 && toUint32(b) === 0;
        case 16: return toUint32(a) !== 0 || toUint32(b) !== 0;
        default: return false;
        }
    }

    // --- Operations (action kind 21) -------------------------------------------------------------------

    function wrap32(v) { return v | 0; }

    // 32-bit product without losing the low bits.
    function mul32(x, y) { return Math.imul(x, y); }

    function pad2(n) { return (n < 10 ? '0' : '') + n; }

    function utcFields(seconds) {
        var d = new Date(seconds * 1000);
        return {day: d.getUTCDate(), month: d.getUTCMonth() + 1, year: d.getUTCFullYear(),
                hour: d.getUTCHours(), minute: d.getUTCMinutes(), second: d.getUTCSeconds()};
    }

    function uts2txt(seconds, layout) {
        var f = utcFields(seconds);
        var year = layout <= 2 ? pad2(f.year % 100) : String(f.year);
        var date = pad2(f.day) + '.' + pad2(f.month) + '.' + year;
        switch (layout) {
        case 0: case 3: return date;
        case 1: case 4: return date + ' ' + pad2(f.hour) + ':' + pad2(f.minute);
        case 2: case 5: return date + ' ' + pad2(f.hour) + ':' + pad2(f.minute) + ':' + pad2(f.second);
        case 6: return pad2(f.hour) + ':' + pad2(f.minute);
        default: return pad2(f.hour) + ':' + pad2(f.minute) + ':' + pad2(f.second);
        }
    }

    function utf8Bytes(text) { return unescape(encodeURIComponent(text)); }

    function utf8Base64(text) {
        var bytes = utf8Bytes(text);
        return typeof btoa === 'function' ? btoa(bytes) : Buffer.from(bytes, 'latin1').toString('base64');
    }

    // SHA-256 of the UTF-8 bytes of a text, as upper-case hexadecimal.
    var SHA_K = [];
    (function () {
        var primes = [], n = 2;
        while (primes.length < 64) {
            var prime = true;
            for (var i = 0; i < primes.length && primes[i] * primes[i] <= n; i++) if (n % primes[i] === 0) prime = false;
            if (prime) primes.push(n);
            n++;
        }
        for (var k = 0; k < 64; k++) SHA_K.push((Math.pow(primes[k], 1 / 3) % 1) * 4294967296 | 0);
    })();
    var SHA_H0 = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];

    function sha256Hex(text) {
        var bytes = utf8Bytes(text), length = bytes.length;
        var words = [];
        for (var i = 0; i < length; i++) words[i >> 2] |= bytes.charCodeAt(i) << (24 - (i % 4) * 8);
        words[length >> 2] |= 0x80 << (24 - (length % 4) * 8);
        var total = ((length + 8) >> 6) * 16 + 16;
        for (var z = 0; z < total; z++) words[z] = words[z] | 0;
        words[total - 1] = length * 8;
        var h = SHA_H0.slice(), w = new Array(64);
        var rotr = function (x, c) { return (x >>> c) | (x << (32 - c)); };
        for (var block = 0; block < total; block += 16) {
            for (var t = 0; t < 64; t++) {
                if (t < 16) {
                    w[t] = words[block + t];
                } else {
                    var s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >>> 3);
                    var s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >>> 10);
                    w[t] = (w[t - 16] + s0 + w[t - 7] + s1) | 0;
                }
            }
            var a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
            for (var r = 0; r < 64; r++) {
                var t1 = (hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + SHA_K[r] + w[r]) | 0;
                var t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) | 0;
                hh = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
            }
            var add = [a, b, c, d, e, f, g, hh];
            for (var j = 0; j < 8; j++) h[j] = (h[j] + add[j]) | 0;
        }
        return h.map(function (x) { return ('0000000' + (x >>> 0).toString(16)).slice(-8); }).join('').toUpperCase();
    }

    var MATH = {SIN: Math.sin, COS: Math.cos, TAN: Math.tan, ASIN: Math.asin, ACOS: Math.acos, SINH: Math.sinh,
                COSH: Math.cosh, TANH: Math.tanh, SQRT: Math.sqrt, EXP: Math.exp, LOG: Math.log, LOG10: Math.log10};

    // The operator op over the values a, b, c (null when absent) and the
    // destination's value; the result text, '' when nothing results.
    function operate(op, a, b, c, destination) {
        if (op == null || op === '' || a == null) return '';
        op = String(op);
        a = String(a);
        var hasB = b != null;
        if (hasB) {
            b = String(b);
            switch (op[0]) {
            case '+': return formatG(toDouble(a) + toDouble(b));
            case '-': return formatG(toDouble(a) - toDouble(b));
            case '*': return formatG(toDouble(a) * toDouble(b));
            case '/': return toDouble(b) === 0 ? '' : formatG(toDouble(a) / toDouble(b));
            case '%': { var d = toInt32(b); return d === 0 ? '' : String(d === -1 ? 0 : toInt32(a) % d); }
            default: break;
            }
            var x = toInt32(a), y = toInt32(b);
            switch (op) {
            case 'ADD': return String(wrap32(x + y));
            case 'SUB': return String(wrap32(x - y));
            case 'MULT': return String(mul32(x, y));
            case 'DIV': return y === 0 ? '' : String(wrap32(y === -1 ? -x : Math.trunc(x / y)));
            default: break;
            }
            var u = toUint32(a), w = toUint32(b);
            switch (op) {
            case 'AND': return String((u & w) >>> 0);
            case 'OR': return String((u | w) >>> 0);
            case 'XOR': return String((u ^ w) >>> 0);
            case 'NAND': return String((~(u & w)) >>> 0);
            case 'NOR': return String((~(u | w)) >>> 0);
            case 'XNOR': return String((~(u ^ w)) >>> 0);
            case 'LSL': { var s = w & 0xFF; return String(s >= 32 ? 0 : (u << s) | 0); }
            case 'LSR': { var r = w & 0xFF; return String(r >= 32 ? 0 : (u >>> r) | 0); }
            case 'ASR': return String(w >= 32 ? (x < 0 ? -1 : 0) : x >> w);
            default: break;
            }
        }
        switch (op) {
        case 'NOT': return String((~toUint32(a)) >>> 0);
        case '!': return toInt32(a) === 0 ? '1' : '0';
        case 'BSET': return String((toUint32(destination) | toUint32(a)) >>> 0);
        case 'BCLR': return String((toUint32(destination) & ~toUint32(a)) >>> 0);
        case 'STRLEN': return String(Array.from(a).length);
        case 'GETCHAR2STR':
        case 'GETCHAR2INT': {
            var chars = Array.from(a);
            var i = hasB ? toInt32(b) : 0;
            var ch = i >= 0 && i < chars.length ? chars[i] : '';
            if (op === 'GETCHAR2STR') return ch;
            return String(ch === '' ? 0 : ch.codePointAt(0));
        }
        case 'GETINDEXOF': {
            if (!hasB) return '';
            var from = c != null ? toInt32(c) : 0;
            if (from < 0 || from >= a.length) return '-1';
            return String(a.indexOf(b, from));
        }
        case 'POW': return hasB && isNumber(a) && isNumber(b) ? formatG(Math.pow(toDouble(a), toDouble(b))) : '';
        case 'BASE64ENC': return a === '' ? '' : utf8Base64(a);
        case 'BASE64HENC': {
            if (a === '' || a.length % 2 !== 0 || !/^[0-9a-fA-F]*$/.test(a)) return '';
            var bytes = '';
            for (var h = 0; h < a.length; h += 2) bytes += String.fromCharCode(parseInt(a.substring(h, h + 2), 16));
            return typeof btoa === 'function' ? btoa(bytes) : Buffer.from(bytes, 'latin1').toString('base64');
        }
        case 'SHA256': return sha256Hex(a);
        case 'UTS2TXT': return uts2txt(toInt32(a), hasB ? toInt32(b) : 2);
        case 'CONVERT_UTS2TXT': return hasB ? uts2txt(toInt32(a), toInt32(b)) : '';
        default: break;
        }
        if (Object.prototype.hasOwnProperty.call(MATH, op)) return isNumber(a) ? formatG(MATH[op](toDouble(a))) : '';
        return '';
    }

    // The sum of an increment: whole numbers stay whole, others print as %G.
    function increment(value, destination) {
        var a = toDouble(value), b = toDouble(destination), sum = a + b;
        var whole = function (v) { return Math.floor(v) === v && v >= -2147483648 && v <= 2147483647; };
        return whole(a) && whole(b) && whole(sum) ? String(sum) : formatG(sum);
    }

    // Lines of a list text: line feeds, or the two bytes C2 A2 ('\u00a2');
    // a line goes with its line end. Layout lines ("#sp;") after the first
    // go too.
    function removeLine(text, index) {
        var t = String(text).replace(/\u00a2/g, '\n');
        var out = '', number = 0, firstLayout = true, at = 0;
        while (at < t.length) {
            var end = t.indexOf('\n', at);
            var next = end < 0 ? t.length : end + 1;
            var line = t.substring(at, next);
            var remove;
            if (line.substring(0, 4) === '#sp;') {
                remove = !firstLayout;
                firstLayout = false;
            } else {
                remove = number++ === index;
            }
            if (!remove) out += line;
            at = next;
        }
        return out;
    }

    // --- Formats ---------------------------------------------------------------------------------------

    // One printf conversion applied to a value text; the rest of the format
    // is copied. Unknown or broken conversions show the value as it is.
    function formatValue(format, value) {
        value = value == null ? '' : String(value);
        if (format == null || format === '') return value;
        var out = '', used = false;
        var re = /%([-+ 0#]*)(\d*)(?:\.(\d+))?(l{0,2}|h)?([diouxXeEfgGsct%])/g;
        var last = 0, m;
        while ((m = re.exec(format)) !== null) {
            out += format.substring(last, m.index);
            last = re.lastIndex;
            var flags = m[1], width = m[2] === '' ? 0 : parseInt(m[2], 10), prec = m[3], conv = m[5];
            if (conv === '%') { out += '%'; continue; }
            if (used) { out += m[0]; continue; }
            used = true;
            var text;
            switch (conv) {
            case 'd': case 'i': text = String(toInt32(value)); break;
            case 'u': text = String(toInt32(value) >>> 0); break;
            case 'o': text = (toInt32(value) >>> 0).toString(8); break;
            case 'x': text = (toInt32(value) >>> 0).toString(16); break;
            case 'X': text = (toInt32(value) >>> 0).toString(16).toUpperCase(); break;
            case 'f': text = toDouble(value).toFixed(prec === undefined ? 6 : Math.min(parseInt(prec, 10), 20)); break;
            case 'e': case 'E': {
                text = toDouble(value).toExponential(prec === undefined ? 6 : Math.min(parseInt(prec, 10), 20));
                text = text.replace(/e([+-])(\d)$/, 'e$10$2');
                if (conv === 'E') text = text.toUpperCase();
                break;
            }
            case 'g': case 'G': {
                text = formatG(toDouble(value), prec === undefined ? 6 : parseInt(prec, 10));
                if (conv === 'g') text = text.toLowerCase();
                break;
            }
            case 'c': text = value.substring(0, 1); break;
            case 't': text = uts2txt(toInt32(value), 2); break;
            default: text = prec !== undefined ? value.substring(0, parseInt(prec, 10)) : value; break;
            }
            if (/[dieEfgG]/.test(conv) && flags.indexOf('+') >= 0 && text[0] !== '-') text = '+' + text;
            if (text.length < width) {
                if (flags.indexOf('-') >= 0) text = text + ' '.repeat(width - text.length);
                else if (flags.indexOf('0') >= 0 && conv !== 's' && conv !== 'c') {
                    var sign = /^[+-]/.test(text) ? text[0] : '';
                    text = sign + '0'.repeat(width - text.length) + text.substring(sign.length);
                } else text = ' '.repeat(width - text.length) + text;
            }
            out += text;
        }
        return out + format.substring(last);
    }

    // A number text times gain plus offset, printed "%G"; any other text
    // stays.
    function gainOffset(value, gain, offset) {
        var r = readDouble(value);
        if (r === null) return value;
        var v = offset + gain * r.value;
        return isFinite(v) ? formatG(v) : value;
    }

    // strftime for the conversions pages use.
    var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
    var DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
    function strftime(format, seconds, utc) {
        var d = new Date(seconds * 1000);
        var get = function (name) { return d[(utc ? 'getUTC' : 'get') + name](); };
        return format.replace(/%([%YymdHMSjabpIeF T])/g, function (all, c) {
            switch (c) {
            case '%': return '%';
            case 'Y': return String(get('FullYear'));
            case 'y': return pad2(get('FullYear') % 100);
            case 'm': return pad2(get('Month') + 1);
            case 'd': return pad2(get('Date'));
            case 'e': return (get('Date') < 10 ? ' ' : '') + get('Date');
            case 'H': return pad2(get('Hours'));
            case 'I': return pad2(get('Hours') % 12 === 0 ? 12 : get('Hours') % 12);
            case 'M': return pad2(get('Minutes'));
            case 'S': return pad2(get('Seconds'));
            case 'p': return get('Hours') < 12 ? 'AM' : 'PM';
            case 'a': return DAYS[get('Day')];
            case 'b': return MONTHS[get('Month')];
            case 'F': return get('FullYear') + '-' + pad2(get('Month') + 1) + '-' + pad2(get('Date'));
            case 'T': return pad2(get('Hours')) + ':' + pad2(get('Minutes')) + ':' + pad2(get('Seconds'));
            case 'j': {
                var start = utc ? Date.UTC(get('FullYear'), 0, 1) : new Date(get('FullYear'), 0, 1).getTime();
                var day = Math.floor((d.getTime() - start) / 86400000) + 1;
                return ('00' + day).slice(-3);
            }
            default: return all;
            }
        });
    }

    // A text field's format: "%tu" (UTC) or "%t" (local time) shows the
    // value's seconds through the strftime format after it, the text before
    // it kept; any other format is a printf conversion of the value.
    function formatText(format, value) {
        var at = format.indexOf('%tu'), utc = at >= 0;
        if (!utc) at = format.indexOf('%t');
        if (at < 0) return formatValue(format, value);
        var seconds = String(value).trim() === '' ? Date.now() / 1000 : toDouble(value);
        return format.substring(0, at) + strftime(format.substring(at + (utc ? 3 : 2)), Math.trunc(seconds), utc);
    }

    // A written literal reaches us with tab and line end as backslash pairs.
    function unescapeLiteral(text) {
        return String(text).replace(/\\(\\|n|t)/g, function (all, c) { return c === 'n' ? '\n' : c === 't' ? '\t' : '\\'; });
    }

    // --- TCR records -------------------------------------------------------------------------------

    // A TCR file: header lines "#!", then "symbol;server name;fields" with
    // the fields min, max, format word, unit, write address, scale factor,
    // scale offset, scaled min, scaled max (TYPE 22 moves the last five up
    // by 8). Empty fields are skipped and a single blank is absent.
    function tcrParse(text) {
        var out = {version: 0, type: 1, records: Object.create(null)};
        var lines = String(text).split('\n');
        for (var i = 0; i < lines.length; i++) {
            var line = lines[i].replace(/\r$/, '').substring(0, 1023);
            if (line === '') continue;
            if (line.substring(0, 2) === '#!') {
                var m = /^#!-- (VERSION|TYPE) = (\d+)/i.exec(line);
                if (m !== null) out[m[1].toLowerCase()] = parseInt(m[2], 10);
                continue;
            }
            var parts = line.split(';');
            if (parts.length < 2 || parts[0] === '') continue;
            var fields = [];
            for (var k = 2; k < parts.length; k++) if (parts[k] !== '') fields.push(parts[k] === ' ' ? null : parts[k]);
            out.records[parts[0]] = {symbol: parts[0], name: parts[1].replace(/ $/, '') || parts[0], fields: fields};
        }
        return out;
    }

    function tcrField(tcr, rec, n) {
        var at = n >= 4 && tcr.type === 22 ? n + 8 : n;
        var f = rec.fields[at];
        return f === undefined ? null : f;
    }

    function decimalInt(text) {
        var m = /^\s*[+-]?\d+/.exec(String(text));
        return m === null ? null : parseInt(m[0], 10);
    }

    function padLeft(text, n, c) {
        text = String(text);
        return text.length >= n ? text.substring(text.length - n) : c.repeat(n - text.length) + text;
    }

    // A raw value as the format word shows it.
    function tcrFormat(format, value) {
        if (format == null || format === '') return value;
        var f = format.toLowerCase(), n, v;
        if (/^dec\./.test(f)) {
            n = parseInt(f.substring(4), 10) || 0;
            v = decimalInt(value);
            if (v === null) return value;
            var digits = String(Math.abs(v));
            if (digits.length < n + 1) digits = '0'.repeat(n + 1 - digits.length) + digits;
            return (v < 0 ? '-' : '') + digits.substring(0, digits.length - n) + '.' + digits.substring(digits.length - n);
        }
        if (/^flt2dec\.?\d/.test(f)) {
            n = parseInt(f.replace(/^flt2dec\.?/, ''), 10);
            return n <= 6 && isNumber(value) ? toDouble(value).toFixed(n) : value;
        }
        if (/^int2hex/.test(f)) { v = decimalInt(value); return v === null ? value : 'H ' + (v >>> 0).toString(16).toUpperCase(); }
        if (/^hex2int/.test(f)) { v = parseInt(value, 16); return isNaN(v) ? value : String(v | 0); }
        if (/^hh:mm:ss/.test(f)) { var t = padLeft(value, 6, '0'); return t.substring(0, 2) + ':' + t.substring(2, 4) + ':' + t.substring(4, 6); }
        if (/^hh:mm/.test(f)) { var h = padLeft(value, 4, '0'); return h.substring(0, 2) + ':' + h.substring(2, 4); }
        if (/^dd\.mm\.yy/.test(f)) { var d = padLeft(value, 6, '0'); return d.substring(4, 6) + '.' + d.substring(2, 4) + '.' + d.substring(0, 2); }
        if (/^dd\.mm/.test(f)) { var e = padLeft(value, 4, '0'); return e.substring(2, 4) + '.' + e.substring(0, 2); }
        if (/^m_int/.test(f)) { v = decimalInt(value); return v === null ? value : String((v << 16) >> 16); }
        if (/^m_dint/.test(f)) { v = decimalInt(value); return v === null ? value : String(v | 0); }
        if (/^m_real/.test(f)) {
            v = decimalInt(value);
            if (v === null) return value;
            var b = new DataView(new ArrayBuffer(4));
            b.setInt32(0, v | 0);
            return formatG(b.getFloat32(0));
        }
        if (/^float/.test(f)) return isNumber(value) ? formatG(toDouble(value)) : value;
        if (/^(ADD|GAIN)/.test(format)) {
            var add = /ADD([-+0-9.eE]+)/.exec(format), gain = /GAIN([-+0-9.eE]+)/.exec(format);
            return isNumber(value) ? formatG((add ? +add[1] : 0) + (gain ? +gain[1] : 1) * toDouble(value)) : value;
        }
        if (f === 'cds_boolean') return value === '0' ? 'false' : 'true';
        return value;
    }

    // Raw to display: the scaling (from VERSION 4), then the format word.
    function tcrDisplay(tcr, rec, value) {
        if (!rec || value == null) return value;
        var format = tcrField(tcr, rec, 2);
        if (tcr.version >= 4) {
            var factor = tcrField(tcr, rec, 5), offset = tcrField(tcr, rec, 6);
            var g = factor !== null && isNumber(factor) ? +factor : 1, o = offset !== null && isNumber(offset) ? +offset : 0;
            if (g !== 1 || o !== 0) {
                if (format !== null && /^(int|dec\.)/i.test(format)) {
                    var x = decimalInt(value);
                    if (x !== null && /^\s*[+-]?\d+\s*$/.test(value)) value = String(Math.trunc(o + x * g));
                } else if (isNumber(value)) {
                    value = formatG(o + toDouble(value) * g);
                }
            }
        }
        return tcrFormat(format, value);
    }

    // Display to raw for a write: {ok, value}; a number outside min and max
    // (raw units) or a scaled value outside the scaled limits is refused.
    function tcrEntry(tcr, rec, value) {
        if (!rec) return {ok: true, value: value};
        var format = tcrField(tcr, rec, 2);
        if (tcr.version >= 4) {
            var smin = tcrField(tcr, rec, 7), smax = tcrField(tcr, rec, 8);
            if ((smin !== null || smax !== null) && isNumber(value)) {
                if ((smin !== null && isNumber(smin) && +value < +smin) || (smax !== null && isNumber(smax) && +value > +smax))
                    return {ok: false, value: value};
            }
            var factor = tcrField(tcr, rec, 5), offset = tcrField(tcr, rec, 6);
            var g = factor !== null && isNumber(factor) ? +factor : 1, o = offset !== null && isNumber(offset) ? +offset : 0;
            if ((g !== 1 || o !== 0) && isNumber(value)) {
                var r = g === 0 ? toDouble(value) - o : (toDouble(value) - o) / g;
                value = format !== null && /^(int|m_dint|hex|int2hex|hex2int|short|m_int|bool)/i.test(format)
                    ? String(Math.trunc(r)) : formatG(r);
            }
        }
        if (format === null) return {ok: true, value: value};
        var m = /^dec\.(\d)/i.exec(format);
        if (m !== null && isNumber(value)) {
            var n = +m[1], parts = String(value).trim().split('.');
            var frac = ((parts[1] || '') + '0'.repeat(n)).substring(0, n);
            value = String(parseInt(parts[0] + frac, 10));
        }
        var min = tcrField(tcr, rec, 0), max = tcrField(tcr, rec, 1);
        if (/^(int|dec|unsigned|short|long|float|double|byte|word|dword|udint|uint|m_)/i.test(format)) {
            if (!isNumber(value)) return {ok: false, value: value};
            if ((min !== null && isNumber(min) && +value < +min) || (max !== null && isNumber(max) && +value > +max))
                return {ok: false, value: value};
        }
        return {ok: true, value: value};
    }

    root.TXWorker = {
        tcrParse: tcrParse,
        tcrDisplay: tcrDisplay,
        tcrEntry: tcrEntry,
        tcrFormat: tcrFormat,
        tcrUnit: function (tcr, rec) { return rec ? tcrField(tcr, rec, 3) : null; },
        vuzRequest: vuzRequest,
        vuzParse: vuzParse,
        vuzEncode: vuzEncode,
        writeValUrl: writeValUrl,
        toDouble: toDouble,
        readDouble: readDouble,
        toInt32: toInt32,
        toUint32: toUint32,
        isNumber: isNumber,
        formatG: formatG,
        compare: compare,
        operate: operate,
        increment: increment,
        removeLine: removeLine,
        formatValue: formatValue,
        gainOffset: gainOffset,
        formatText: formatText,
        strftime: strftime,
        unescapeLiteral: unescapeLiteral,
        uts2txt: uts2txt
    };
    if (typeof module !== 'undefined' && module.exports) module.exports = root.TXWorker;
})(typeof window !== 'undefined' ? window : this);

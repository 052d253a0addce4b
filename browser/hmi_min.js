/*
 * The browser side of generated views and HTML5 pages.
 *
 * A page calls Travenix.Init, Travenix.LoadView and Travenix.LockInstance;
 * every view, loaded into a frame this file owns, reaches it as
 * parent._TXIntern: it registers its painters (HMI.mP) and itself
 * (HMI.registerSVG), and its draw and action functions read and write
 * values through RW_readSource and RW_writeSource. The numbers those calls
 * pass (painter types, source types, action kinds, comparison operators,
 * object messages) mean what they mean in the library's own runtime.
 *
 * State lives per view instance (one frame, one instance string such as
 * "inst3"); values and containers are the page's, shared by its views as
 * the runtime shares them between its page and its dialogs.
 */
(function () {
    'use strict';

    var W = window.TXWorker;
    var SVGNS = 'http://www.w3.org/2000/svg';
    var XLINKNS = 'http://www.w3.org/1999/xlink';

    // Object messages of the runtime.
    var MSG_DRAW = 200, MSG_PRESS = 216, MSG_RELEASE = 217, MSG_PAGE_SHOWN = 219, MSG_PAGE_LEFT = 220;
    // Source types of the runtime.
    var T_PPO = 1, T_HTMLTAG = 2, T_STRING = 3, T_FILE = 4, T_CO = 5, T_TEQINDEX = 6, T_URL = 7, T_PWPPO = 9,
        T_PWCO = 10, T_COLOR = 11, T_CGI = 14;
    // Painter types.
    var P_RECT = 1, P_LINE = 2, P_BUTTON = 3, P_BAR = 4, P_TEXTFIELD = 5, P_EVENT = 6, P_OVAL = 7, P_POLYGON = 8,
        P_FILEVIEWER = 9, P_GRAPH = 10, P_POLYLINE = 13, P_DROPDOWN = 15;
    // Action kinds reaching ACT_executeAction.
    var A_INCREMENT = 14, A_REMOVE = 17, A_REMOVE_LINE = 18, A_SLEEP = 40, A_CLOSE_DIALOG = 202;
    var A_LIST_INDEX = 6, A_LIST_TEXT = 7, A_LIST_OPEN = 8, A_LIST_CELL = 10;

    var SURFACE_COUNTER = 'WREL.isModifiedCounter';
    var SURFACE_RELOAD = 'WREL.forceFullReloadCounter';
    var SURFACE_SELECTED = 'WREL.selectObj';

    var cfg = {
        Width: 0, Height: 0, Period: 1000, Repaint: 0, DebugLevel: 0, ContainerInitVar: null,
        SVGViewExtension: 'svgz', ZoomMode: 'No Auto Zoom', languageCSV: '', staticCSV: '', LocalPPORefresh: false,
        PPOInitFile: '', TargetTypeNr: 0, MsgBox: '', FullRedraw: true, cgiFail: '',
        WARNDISPLAYTIME_UNTILCLEARMSGBOX: '0', DEC_SYMB: '', CGI_RELATIVTOROOT: '', PM_AM: '', EditorSurface: false
    };

    var page = {
        ppo: Object.create(null),        // last values of PPOs as shown (TCR format and scaling applied)
        raw: Object.create(null),        // the same as the server has them
        tcr: null,                       // the project's TCR records (PPOInitFile)
        writeStamp: Object.create(null), // name -> time of the last write (Infinity while it runs)
        containers: Object.create(null),
        tags: Object.create(null),       // HTML tags of the language file
        frames: Object.create(null),     // host selector -> frame
        views: Object.create(null),      // instance string -> view
        nextInstance: 1,
        current: null,                   // the view whose code runs now
        writes: [],
        writing: false,
        afterWrites: [],                 // page changes waiting for the writes before them
        probe: null,                     // while the editor asks what actions would write
        afterRebuild: [],                // editor commands waiting for the surface's next rebuild
        edit: null,                      // the editor surface's drag under way
        failures: 0,
        warned: false,
        dialog: null,                    // the open dialog frame
        drag: null,
        keypad: null,
        errors: 0,
        painting: 0,
        lastEdit: null
    };

    function debug() {
        if (cfg.DebugLevel >= 2 && window.console) console.log.apply(console, arguments);
    }

    // A fault of ours or of a view's code: reported once per kind of
    // message, never thrown into the page.
    var reported = Object.create(null);
    function report(where, e) {
        page.errors++;
        var text = where + ': ' + (e && e.message ? e.message : String(e));
        if (reported[text]) return;
        reported[text] = true;
        if (window.console) console.error('Travenix ' + text);
    }

    function now() { return (window.performance && performance.now) ? performance.now() : Date.now(); }

    // --- Values ------------------------------------------------------------------------------------------

    function isPpo(type) { return type === T_PPO || type === T_PWPPO; }
    function isContainer(type) { return type === T_CO || type === T_PWCO; }

    function pad2(n) { return (n < 10 ? '0' : '') + n; }

    // Containers the runtime computes when read.
    function systemContainer(name) {
        var d;
        switch (name) {
        case '@BLINKCO': case 'BLINKCO': return String(Math.floor(Date.now() / 500) % 2);
        case 'LV_SystemTicks': return String(Math.floor(now()));
        case 'LV_LocalDate':
            d = new Date();
            return pad2(d.getDate()) + '.' + pad2(d.getMonth() + 1) + '.' + d.getFullYear();
        case 'LV_LocalTime':
            d = new Date();
            return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds());
        case 'LV_LocalDateTime': return systemContainer('LV_LocalDate') + ' ' + systemContainer('LV_LocalTime');
        case 'LV_BrowserTypeID': return '1';
        default: return null;
        }
    }

    function readSource(type, name) {
        type = Number(type);
        if (name == null) return '';
        name = String(name);
        if (isPpo(type)) {
            var view = page.current;
            if (view !== null && !view.wanted[name]) {
                view.wanted[name] = true;
                view.names = null;
                view.refreshSoon();
            }
            var v = page.ppo[name];
            return v === undefined ? '' : v;
        }
        if (isContainer(type)) {
            var s = systemContainer(name);
            if (s !== null) return s;
            var c = page.containers[name];
            return c === undefined ? '' : c;
        }
        switch (type) {
        case T_STRING: case 15: return W.unescapeLiteral(name);
        case T_HTMLTAG: { var t = page.tags[name]; return t === undefined ? '' : t; }
        case T_TEQINDEX: { var cur = page.containers['@CURRENT_PAGE']; return cur === undefined ? '' : cur; }
        default: return ''; // files, URLs and CGIs give no text here (a file is never read by a view)
        }
    }

    function tcrRecord(name) {
        return page.tcr !== null ? page.tcr.records[name] : undefined;
    }

    // A value from the server, kept raw and as the TCR record shows it.
    function setRaw(name, value) {
        page.raw[name] = value;
        var rec = tcrRecord(name);
        page.ppo[name] = rec ? W.tcrDisplay(page.tcr, rec, value) : value;
    }

    function readInt(type, name) { return W.toInt32(readSource(type, name)); }

    // What the actions of a draw write shows at the next refresh, as on the
    // device: a repaint never asks for another.
    function repaintAll() {
        if (page.painting > 0) return;
        for (var inst in page.views) page.views[inst].repaintSoon();
    }

    function refreshAllSoon() {
        for (var inst in page.views) page.views[inst].refreshSoon();
    }

    function cgiBase() {
        var base = cfg.CGI_RELATIVTOROOT || '';
        if (base !== '' && base[base.length - 1] !== '/') base += '/';
        return base;
    }

    // Writes go out one after the other in the order the page made them; a
    // write still waiting for its turn as the last in the queue takes a
    // newer value of the same name (an earlier one keeps its place, so that
    // commands such as the editor's drag start and end stay in order).
    function queueWrite(name, value) {
        var last = page.writes.length > 0 ? page.writes[page.writes.length - 1] : null;
        if (last !== null && last.name === name && !last.sent) {
            last.value = value;
            return;
        }
        page.writes.push({name: name, value: value, sent: false, tries: 0});
        page.writeStamp[name] = Infinity;
        pumpWrites();
    }

    function pumpWrites() {
        if (page.writing || page.writes.length === 0) return;
        var w = page.writes[0];
        w.sent = true;
        page.writing = true;
        var finished = false;
        // A refused write (the server answered, not busy) is not sent again:
        // an editor command that failed would only fail again.
        var done = function (ok, final) {
            if (finished) return;
            finished = true;
            page.writing = false;
            if (ok || final || ++w.tries >= 3) {
                page.writes.shift();
                var pending = false;
                for (var i = 0; i < page.writes.length; i++) if (page.writes[i].name === w.name) pending = true;
                if (!pending) page.writeStamp[w.name] = now();
                refreshAllSoon();
                pumpWrites();
                if (page.writes.length === 0) afterWrites();
            } else {
                w.sent = false;
                setTimeout(pumpWrites, period());
            }
        };
        fetch(W.writeValUrl(cgiBase(), w.name, w.value), {cache: 'no-store'})
            .then(function (r) { return r.text().then(function () { done(r.ok, r.status !== 503); }); })
            .catch(function () { done(false, false); });
    }

    // Runs what waited for the writes made before it (page changes).
    function afterWrites() {
        var waiting = page.afterWrites;
        page.afterWrites = [];
        for (var i = 0; i < waiting.length; i++) waiting[i]();
    }

    function writeSource(type, name, value) {
        type = Number(type);
        value = value == null ? '' : String(value);
        if (page.probe !== null) {
            // The editor asks what a painter's actions would write.
            page.probe.push({type: type, name: name == null ? '' : String(name), value: value});
            return 1;
        }
        if (type === T_TEQINDEX) {
            // The page index: the name is the page to show. The writes that
            // the same press made before go first, as on the device, where a
            // write is done when the next action runs: the page they make
            // (the editor's surface) is there when it loads.
            var from = page.current, to = name == null ? '' : String(name);
            if (page.writes.length === 0) requestPicture(from, to);
            else page.afterWrites.push(function () { requestPicture(from, to); });
            return 1;
        }
        if (name == null) return 0;
        name = String(name);
        if (isPpo(type)) {
            // The TCR record turns the shown value back into the raw one and
            // refuses a number outside its limits.
            var rec = tcrRecord(name);
            var entry = rec ? W.tcrEntry(page.tcr, rec, value) : {ok: true, value: value};
            if (!entry.ok) return 0;
            page.raw[name] = entry.value;
            page.ppo[name] = value;
            queueWrite(name, entry.value);
            repaintAll();
            return 1;
        }
        if (isContainer(type)) {
            var changed = page.containers[name] !== value;
            page.containers[name] = value;
            messageBoxContainer(name, value);
            if (changed) repaintAll();
            return 1;
        }
        if (type === T_URL) return openUrl(value, name);
        if (type === T_CGI) {
            fetch(cgiBase() + name + value, {cache: 'no-store'}).catch(function () {});
            return 1;
        }
        // A file cannot be written from a browser: the write is refused, as
        // on a device whose file does not open.
        return 0;
    }

    // The message-box containers of the runtime: a message written opens the
    // box (one more message pending), "CLOSE" and a visibility of 0 close it.
    function messageBoxContainer(name, value) {
        switch (name) {
        case 'MessageBoxCO':
        case 'LV_MBox.message':
            if (value !== '') {
                page.containers.MSGBOX_NR = String(W.toInt32(page.containers.MSGBOX_NR) + 1);
                openMsgBox();
            }
            break;
        case 'LV_MBox.visible':
            if (W.toInt32(value) !== 0) openMsgBox();
            else closeDialog();
            break;
        case 'LV_MBox.action':
        case '@MSGBOX_EVENT':
        case '@LV_MSGBOX_EVENT':
            if (value === 'CLOSE') {
                clearMessages();
                closeDialog();
            }
            break;
        default:
            break;
        }
    }

    function clearMessages() {
        page.containers.MSGBOX_NR = '0';
        page.containers.MessageBoxCO = '';
        page.containers['LV_MBox.message'] = '';
    }

    // A URL write: another HTML page replaces this one; a page for another
    // program (a new window, mail, telephone) is a process start, which a
    // browser may refuse; then nothing happens, as on a device where the
    // start fails.
    function openUrl(url, target) {
        if (url === '' || url === 'http://') return 0;
        try {
            if (target === '_blank') return window.open(url, '_blank') ? 1 : 0;
            if (/^(tel|sms|mailto|ftp|file|telnet|gopher|news|nntp|wais|prospero):/i.test(url)) return 0;
            if (/\.html?(\?|#|$)/i.test(url)) {
                window.location.href = url;
                return 1;
            }
        } catch (e) {
            report('URL', e);
        }
        return 0;
    }

    // --- Actions -------------------------------------------------------------------------------------------

    function executeAction(kind, sourceType, sourceName, destinationType, destinationName) {
        kind = Number(kind);
        var value = sourceType == null ? null : readSource(sourceType, sourceName);
        switch (kind) {
        case A_INCREMENT:
            writeSource(destinationType, destinationName, W.increment(value, readSource(destinationType, destinationName)));
            return 1;
        case A_REMOVE: {
            var text = readSource(destinationType, destinationName);
            if (value !== '') text = text.split(value).join('');
            writeSource(destinationType, destinationName, text);
            return 1;
        }
        case A_REMOVE_LINE: {
            // Only a text held in place (a container) loses a line.
            var n = /^\s*[+-]?\d+/.exec(value);
            if (n !== null && isContainer(Number(destinationType)))
                writeSource(destinationType, destinationName,
                            W.removeLine(readSource(destinationType, destinationName), parseInt(n[0], 10)));
            return 1;
        }
        case A_SLEEP:
            // The device sleeps with its page locked; a browser page never
            // blocks, so the pause is left out.
            return 1;
        case A_CLOSE_DIALOG:
            clearMessages();
            closeDialog();
            return 1;
        default:
            return 0;
        }
    }

    function executeOperation(sourceType, sourceName, destinationType, destinationName, t1, p1, t2, p2, t3, p3) {
        var op = readSource(sourceType, sourceName);
        var value = function (t, p) { return t == null || Number(t) < 0 || p == null ? null : readSource(t, p); };
        var a = value(t1, p1);
        if (op === '' || a === null) return 0;
        var result = W.operate(op, a, value(t2, p2), value(t3, p3), readSource(destinationType, destinationName));
        writeSource(destinationType, destinationName, result);
        return 1;
    }

    // --- Colours and drawing helpers -------------------------------------------------------------------------

    function cssColor(text, fallback) {
        if (text == null) return fallback;
        var s = String(text).trim();
        var m = /^(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})$/.exec(s);
        if (m !== null) return 'rgb(' + Math.min(+m[1], 255) + ', ' + Math.min(+m[2], 255) + ', ' + Math.min(+m[3], 255) + ')';
        if (/^#[0-9a-fA-F]{6}$/.test(s)) {
            var v = parseInt(s.substring(1), 16);
            return 'rgb(' + ((v >> 16) & 255) + ', ' + ((v >> 8) & 255) + ', ' + (v & 255) + ')';
        }
        if (/^\s*(0[xX][0-9a-fA-F]+|\d+)$/.test(s)) {
            // A colour value: red in the low byte.
            var c = W.toUint32(s);
            return 'rgb(' + (c & 255) + ', ' + ((c >>> 8) & 255) + ', ' + ((c >>> 16) & 255) + ')';
        }
        return fallback;
    }

    // Line styles as the raster driver draws them: 0 solid, 1 dash, 2 dot,
    // 3 dash-dot, 4 dash-dot-dot, 8 no line, any other solid (a width of 0
    // draws like 1).
    function dashArray(style, width) {
        var w = Math.max(width, 1), dash = 6 * w, dot = 2 * w, gap = w + 1;
        switch (style) {
        case 1: return dash + ' ' + (dash + 1);
        case 2: return dot + ' ' + (dot + 1);
        case 3: return [dash, gap, dot, gap].join(' ');
        case 4: return [dash, gap, dot, gap, dot, gap].join(' ');
        default: return null;
        }
    }

    function el(doc, name, attrs, parent) {
        var e = doc.createElementNS(SVGNS, name);
        for (var k in attrs) if (attrs[k] !== null && attrs[k] !== undefined) e.setAttribute(k, attrs[k]);
        if (parent) parent.appendChild(e);
        return e;
    }

    function num(v, fallback) {
        var n = Number(v);
        return isFinite(n) ? n : fallback;
    }

    // --- Painters ------------------------------------------------------------------------------------------------

    function InfoType() {
        this.type = 0;
        this.name = '';
        this.index = 0;
    }

    function DragInfoType() {
        this.destType = 0;
        this.destName = '';
        this.nameValueMin = '';
        this.nameValueMax = '';
        this.nameOptionFlag = '';
        this.namePxMin = '';
        this.namePxMax = '';
        this.typeValueMin = 0;
        this.typeValueMax = 0;
        this.typeOptionFlag = 0;
        this.typePxMin = 0;
        this.typePxMax = 0;
    }

    // The value range and the pixel range of a drag; null when incomplete.
    function dragRange(info) {
        if (!info || !info.destName) return null;
        var vs = readSource(info.typeValueMin, info.nameValueMin), ve = readSource(info.typeValueMax, info.nameValueMax);
        var ps = readSource(info.typePxMin, info.namePxMin), pe = readSource(info.typePxMax, info.namePxMax);
        if (!W.isNumber(vs) || !W.isNumber(ve) || !W.isNumber(ps) || !W.isNumber(pe)) return null;
        return {vs: +vs, ve: +ve, ps: W.toInt32(ps), pe: W.toInt32(pe),
                flags: W.toInt32(readSource(info.typeOptionFlag, info.nameOptionFlag))};
    }

    // Where the destination's value puts the dragged painter.
    function dragOffsetFromValue(info, current) {
        var r = dragRange(info);
        if (r === null || r.ve === r.vs) return current;
        var value = readSource(info.destType, info.destName);
        if (!W.isNumber(value)) return current;
        var v = +value;
        var lo = Math.min(r.vs, r.ve), hi = Math.max(r.vs, r.ve);
        if (v <= lo) return r.vs < r.ve ? r.ps : r.pe;
        if (v >= hi) return r.vs < r.ve ? r.pe : r.ps;
        return Math.trunc(r.ps + (r.pe - r.ps) * (v - r.vs) / (r.ve - r.vs));
    }

    function Painter(o) {
        this.o = o;
        this.oId = num(o.oId, -1);
        this.ptId = num(o.ptId, 0);
        this.x0 = num(o.x, 0);
        this.y0 = num(o.y, 0);
        this.w0 = num(o.w, 0);
        this.h0 = num(o.h, 0);
        this.xOrg = this.x0;
        this.yOrg = this.y0;
        this.wOrg = this.w0;
        this.hOrg = this.h0;
        this.doc = o.sDc || null;
        this.view = null;
        this.items = [];
        this.pressed = false;
        this.dragX = 0;
        this.dragY = 0;
        this.dragging = false;
        this.listOpen = false;
        this.chosen = -1;
        this.signature = null;
        this.visible = true;
        this.fill0 = cssColor(o.iC, 'none');
        this.line0 = cssColor(o.oC, 'rgb(0, 0, 0)');
        this.reset();
    }

    var P = Painter.prototype;

    P.reset = function () {
        var o = this.o;
        this.fill = this.fill0;
        this.line = this.line0;
        this.hasI = !!num(o.hI, 0);
        this.hasO = !!num(o.hO, 0);
        this.lineWidth = num(o.oW, 1);
        this.lineStyle = num(o.oS, 0);
        this.font = {name: o.fN || 'Arial', size: num(o.fSz, 12), style: num(o.fSt, 0)};
        this.textColor = null;
        this.barColor = null;
        this.vpos = 0;
        this.hpos = 0;
        this.u3d = false;
        this.innerFill = false;
        this.multiLine = false;
        this.visibleFlag = true;
        this.offset = {xOff: 0, yOff: 0, wOff: 0, hOff: 0};
        this.rotate = null;
        this.psrc = null;
        this.esrc = null;
        this.rsrc = null;
        this.dsrc = null;
        this.blends = [];
        this.format = null;
        this.tcrFormat = null;
        this.tcrUnit = null;
        this.tcrGain = null;
        this.tcrOffset = null;
        this.tcrMin = null;
        this.tcrMax = null;
        this.showPressed = false;
        this.lineEnd = null;
        this.minA = 0;
        this.maxA = 0;
        this.minV = 0;
        this.maxV = 100;
        this.invert = false;
        this.invertScale = false;
        this.horizontal = false;
        this.showScale = false;
        this.spacing = 0;
        this.scaleText = 0;
        this.gridRow = false;
        this.gridCol = false;
        this.isGauge = false;
    };

    // The attribute calls of the generated draw functions.
    P.setU3d = function (v) { this.u3d = !!v; };
    P.setInnerFill = function (v) { this.innerFill = !!v; };
    P.setGridCol = function (v) { this.gridCol = !!v; };
    P.setGridRow = function (v) { this.gridRow = !!v; };
    P.setEnd = function (v) { this.lineEnd = v; };
    P.showVScrollerM = function () {};
    P.showVScrollerT = function () {};
    P.setSelectMode = function () {};
    P.setMultiline = function (v) { this.multiLine = !!v; };
    P.setAutoAdjust = function () {};
    P.setEditSource = function (v) { this.esrc = v && v.name !== undefined ? v : null; };
    P.setPaintSource = function (v) { this.psrc = v && v.name !== undefined ? v : null; };
    P.setPressedSource = function (v) { this.rsrc = v && v.name !== undefined ? v : null; };
    P.setDisabledSource = function (v) { this.dsrc = v && v.name !== undefined ? v : null; };
    P.setBlendSources = function (v) { this.blends = Array.isArray(v) ? v : []; };
    P.setFormat = function (v) { this.format = v; };
    P.setReloadFilePeriode = function () {};
    P.setTcrUnitSource = function (v) { this.tcrUnit = v; };
    P.setTcrFormatSource = function (v) { this.tcrFormat = v; };
    P.setTcrMinValueSource = function (v) { this.tcrMin = v; };
    P.setTcrMaxValueSource = function (v) { this.tcrMax = v; };
    P.setTcrGainSource = function (v) { this.tcrGain = v; };
    P.setTcrOffsetSource = function (v) { this.tcrOffset = v; };
    P.setDrawCellTxtOnXLinesSource = function () {};
    P.setInteriorColor = function (v) { this.fill = cssColor(v, this.fill); };
    P.setOutlineColor = function (v) { this.line = cssColor(v, this.line); };
    P.setTextColor = function (v) { if (v != null) this.textColor = cssColor(v, this.textColor); };
    P.setUseBarColor = function (v) { if (v != null) this.barColor = cssColor(v, this.barColor); };
    P.setHasInterior = function (v) { this.hasI = !!v; };
    P.setHasOutline = function (v) { this.hasO = !!v; };
    P.setTextVPos = function (v) { this.vpos = num(v, 0); };
    P.setTextHPos = function (v) { this.hpos = num(v, 0); };
    P.setStartAngle = function (v) { this.minA = W.toDouble(v); };
    P.setStopAngle = function (v) { this.maxA = W.toDouble(v); };
    P.changeMin = function (v) { this.minV = W.toDouble(v); };
    P.changeMax = function (v) { this.maxV = W.toDouble(v); };
    P.setInvertGrowing = function (v) { this.invert = !!v; };
    P.setInvertScalePos = function (v) { this.invertScale = !!v; };
    P.setPaintHorizontal = function (v) { this.horizontal = !!v; };
    P.setShowScale = function (v) { this.showScale = !!v; };
    P.setSpacement = function (v) { this.spacing = W.toDouble(v); };
    P.setScaleText = function (v) { this.scaleText = W.toInt32(v); };
    P.setPressedFlag = function (v) { this.showPressed = !!v; };
    P.setUseFont = function (f) {
        if (!f) return;
        if (f.fN !== undefined) {
            this.font = {name: f.fN || this.font.name, size: num(f.fSz, this.font.size), style: num(f.fSt, 0)};
        } else if (f.name) {
            // A font named by a source: "name", "name,size" or "name,size,style".
            var parts = readSource(f.type, f.name).split(',');
            if (parts[0]) this.font = {name: parts[0].trim(), size: num(parts[1], this.font.size),
                                       style: num(parts[2], this.font.style)};
        }
    };
    P.setVisibility = function (v) { this.visibleFlag = !!v; };
    P.setOffset = function (v) {
        if (!v) return;
        this.offset = {xOff: num(v.xOff, 0), yOff: num(v.yOff, 0), wOff: num(v.wOff, 0), hOff: num(v.hOff, 0)};
    };
    P.setRotate = function (v) { this.rotate = v || null; };

    // The drop-down list's items and actions.
    P.addDDLInfo = function (type, text) { this.items.push({type: Number(type), text: text}); };
    P.itemText = function (i) {
        var it = this.items[i];
        if (!it) return '';
        return it.type === T_STRING ? W.unescapeLiteral(it.text) : readSource(it.type, it.text);
    };
    P.execDDLAct = function (kind, sourceType, sourceName, destinationType, destinationName) {
        kind = Number(kind);
        if (kind === A_LIST_OPEN) {
            if (!this.listOpen) this.openList();
            return;
        }
        // Every choice action of the release writes; the list closes after.
        if (!this.listOpen || this.chosen < 0) return;
        if (kind === A_LIST_INDEX) writeSource(destinationType, destinationName, String(this.chosen));
        else if (kind === A_LIST_TEXT || kind === A_LIST_CELL) writeSource(destinationType, destinationName, this.itemText(this.chosen));
    };
    P.execFVAct = function (kind, sourceType, sourceName, destinationType, destinationName) {
        kind = Number(kind);
        if (this.chosen < 0) return;
        var lines = this.lines();
        if (kind === A_LIST_INDEX) writeSource(destinationType, destinationName, String(this.chosen));
        else if (kind === A_LIST_TEXT || kind === A_LIST_CELL) writeSource(destinationType, destinationName, lines[this.chosen] || '');
    };
    P.activateEditMode = function () { openKeypad(this); };
    // A trend control's draw names its trend number.
    P.OnRedraw = function (n) { this.trendNo = n == null ? null : String(n); };

    P.box = function () {
        var x = this.x0 + this.offset.xOff + this.dragX, y = this.y0 + this.offset.yOff + this.dragY;
        var w = this.w0 + this.offset.wOff, h = this.h0 + this.offset.hOff;
        if (w < 0) { x += w; w = -w; }
        if (h < 0) { y += h; h = -h; }
        return {x: x, y: y, w: w, h: h};
    };

    P.inside = function (info) {
        if (!info) return false;
        var b = this.box();
        if (this.listOpen) {
            var rows = Math.max(this.items.length, 1);
            return info.x >= b.x && info.x <= b.x + b.w && info.y >= b.y && info.y <= b.y + b.h * (rows + 1);
        }
        return info.x >= b.x && info.x <= b.x + b.w && info.y >= b.y && info.y <= b.y + b.h;
    };

    // Runs fn (with self as this) as code of the view: the PPOs it reads
    // are the view's; a fault is reported under where, never thrown on.
    function within(view, where, fn, self) {
        var before = page.current;
        page.current = view;
        try {
            return fn.call(self);
        } catch (e) {
            report(where, e);
            return undefined;
        } finally {
            page.current = before;
        }
    }

    P.call = function (fn) {
        return typeof fn === 'function' ? within(this.view, 'painter ' + this.oId, fn, this) : undefined;
    };

    P.disabled = function () { return this.o.cbDis ? !!this.call(this.o.cbDis) : false; };

    // The text of an info as it is shown: format, TCR format, gain and
    // offset, unit.
    // The text of an info as the runtime's text field shows it: passwords
    // masked; gain, offset and the TCR format word when any is given; then
    // the printf or time format; then the unit (the TCR record's when none
    // is given).
    P.shownText = function (info) {
        if (!info) return '';
        var type = Number(info.type);
        if (type === T_PWPPO) return '****';
        var value = readSource(type, info.name);
        if (type === T_PWCO) return '*'.repeat(Array.from(value).length);
        var text = function (i) { return i ? readSource(i.type, i.name) : ''; };
        var gain = text(this.tcrGain), off = text(this.tcrOffset), tcrFormat = text(this.tcrFormat);
        if (gain !== '' || off !== '' || tcrFormat !== '') {
            value = W.gainOffset(value, gain === '' ? 1 : W.toDouble(gain), off === '' ? 0 : W.toDouble(off));
            if (tcrFormat !== '') value = W.tcrFormat(tcrFormat, value);
        }
        var format = text(this.format);
        if (format !== '') value = W.formatText(format, value);
        var unit = text(this.tcrUnit);
        if (unit === '' && isPpo(type)) unit = W.tcrUnit(page.tcr, tcrRecord(info.name)) || '';
        if (unit !== '') value = Array.from(value + ' ' + unit).slice(0, 255).join('');
        return value;
    };

    P.lines = function () {
        var src = this.esrc || this.psrc;
        if (!src || Number(src.type) === T_FILE) return [];
        var text = readSource(src.type, src.name);
        // Layout lines ("#sp;") are no rows.
        return text === '' ? [] : text.replace(/\u00a2/g, '\n').split('\n').filter(function (line) {
            return line.substring(0, 4) !== '#sp;';
        });
    };

    // --- Drawing ---

    P.draw = function () {
        this.reset();
        if (this.o.cbD) this.call(this.o.cbD);
        if (isPlot(this.ptId)) this.call(this.ptId === P_GRAPH ? this.plotPaint : this.trendSample);
        if (this.o.dragX && !this.dragging) this.dragX = dragOffsetFromValue(this.o.dragX, this.dragX);
        if (this.o.dragY && !this.dragging) this.dragY = dragOffsetFromValue(this.o.dragY, this.dragY);
        if (this.view && this.view.ready && this.o.cbADraw && !this.disabled()) this.call(this.o.cbADraw);
        this.render();
    };

    P.group = function () {
        if (!this.doc) return null;
        if (this.g && this.g.ownerDocument === this.doc && this.g.isConnected) return this.g;
        this.g = this.doc.getElementById('tx_obj_' + this.oId);
        return this.g;
    };

    P.render = function () {
        var g = this.group();
        if (g === null || this.ptId === P_EVENT) return;
        var visible = this.visibleFlag;
        // The group as drawn last (a new group starts as the emitter wrote it).
        if (visible !== this.visible || g !== this.visibilityOf) {
            g.setAttribute('visibility', visible ? 'visible' : 'hidden');
            this.visible = visible;
            this.visibilityOf = g;
        }
        var parts = this.describe();
        // A changed value alone changes one text node, not the drawing.
        var shown = parts.text;
        if (shown !== undefined) parts.text = /\n/.test(shown) ? shown : '';
        var signature = JSON.stringify(parts);
        parts.text = shown;
        var same = this.canvas && this.canvas.parentNode === g && signature === this.signature;
        if (same && shown === this.lastText) return;
        if (same && this.textNode && this.textNode.parentNode) {
            this.textNode.textContent = shown;
            this.lastText = shown;
            return;
        }
        this.signature = signature;
        this.lastText = shown;
        this.textNode = null;
        var doc = this.doc;
        // Drawn apart from the page, then put in place in one step.
        var c = el(doc, 'g', {'class': 'txd', transform: parts.rotate || null});
        try {
            this.paint(c, parts);
        } catch (e) {
            report('draw ' + this.oId, e);
        }
        if (this.canvas && this.canvas.parentNode === g) g.replaceChild(c, this.canvas);
        else g.insertBefore(c, g.firstChild);
        this.canvas = c;
    };

    // Everything the drawing depends on, also the values shown.
    P.describe = function () {
        var b = this.box();
        var d = {box: b, fill: this.hasI ? this.fill : 'none', line: this.hasO ? this.line : 'none', lw: this.lineWidth,
                 ls: this.lineStyle, font: this.font, tc: this.textColor || this.line, u3d: this.u3d,
                 h: this.hpos, v: this.vpos, ml: this.multiLine, pressed: this.pressed || this.showPressed};
        if (this.rotate && num(this.rotate.angle, 0) !== 0) {
            var r = this.rotate;
            var cx = r.cxAbs !== '' && r.cxAbs != null ? num(r.cxAbs, 0) : b.x + b.w / 2 + num(r.cxOff, 0);
            var cy = r.cyAbs !== '' && r.cyAbs != null ? num(r.cyAbs, 0) : b.y + b.h / 2 + num(r.cyOff, 0);
            d.rotate = 'rotate(' + num(r.angle, 0) + ' ' + cx + ' ' + cy + ')';
        }
        var src = this.psrc;
        switch (this.ptId) {
        case P_BUTTON:
            if (this.dsrc && this.disabled()) src = this.dsrc;
            else if (this.rsrc && this.pressed) src = this.rsrc;
            break;
        case P_TEXTFIELD: case P_BAR: src = this.esrc || this.psrc; break;
        case P_DROPDOWN: src = this.esrc || this.psrc; break;
        default: break;
        }
        if (this.ptId === P_FILEVIEWER) {
            d.lines = this.lines();
            d.chosen = this.chosen;
        } else if (src) {
            if (Number(src.type) === T_FILE) d.image = String(src.name);
            else d.text = this.shownText(src);
        }
        if (this.blends.length > 0) {
            var self = this;
            d.blends = this.blends.map(function (s) {
                return Number(s.type) === T_FILE ? {image: String(s.name)} : {text: self.shownText(s)};
            });
        }
        if (this.ptId === P_BAR) {
            d.bar = this.barColor || this.fill;
            d.min = this.minV;
            d.max = this.maxV;
            d.value = src ? W.toDouble(readSource(src.type, src.name)) : 0;
            d.hz = this.horizontal;
            d.inv = this.invert;
            d.gauge = this.isGauge;
            d.a0 = this.minA;
            d.a1 = this.maxA;
            d.scale = this.showScale;
            d.sp = this.spacing;
            d.st = this.scaleText;
            d.is = this.invertScale;
            d.barColorSet = this.barColor !== null;
        }
        if (this.ptId === P_DROPDOWN) {
            var shown = d.text || '';
            if (/^\s*\d+\s*$/.test(shown) && this.items[+shown]) shown = this.itemText(+shown);
            d.text = shown;
            d.open = this.listOpen;
            if (this.listOpen) d.items = this.items.map(function (it, i) { return this.itemText(i); }, this);
            d.chosen = this.chosen;
        }
        if (isPlot(this.ptId)) {
            d.plot = this.plotItems || [];
            d.trace = this.plot ? this.plot.trace : [];
            d.plotFrame = this.plotFrame || null;
            d.curves = this.trendCurves || [];
        }
        if (this.ptId === P_POLYGON || this.ptId === P_POLYLINE) {
            // The line end is the repaint's stored text, not a value it names.
            d.end = this.lineEnd ? String(this.lineEnd.name) : '';
        }
        return d;
    };

    function hasFrame(d) { return d.line !== 'none' && d.ls !== 8 && d.lw > 0; }

    function strokeAttrs(d) {
        var a = {stroke: d.line, 'stroke-width': null, 'stroke-dasharray': null};
        if (!hasFrame(d)) {
            a.stroke = 'none';
            return a;
        }
        a['stroke-width'] = Math.max(d.lw, 1);
        a['stroke-dasharray'] = dashArray(d.ls, d.lw);
        return a;
    }

    // The frame of a box lies inside it, as the raster driver draws it.
    function insetFrame(doc, c, d, name, geometry) {
        if (!hasFrame(d)) return;
        el(doc, name, merge(merge({'class': 'txd-frame', fill: 'none'}, geometry(Math.max(d.lw, 1) / 2)), strokeAttrs(d)), c);
    }

    function merge(a, b) {
        for (var k in b) a[k] = b[k];
        return a;
    }

    // Raised (or, pressed, sunken) bevel lines inside a box.
    function bevel(doc, c, b, sunken) {
        var light = sunken ? 'rgb(128, 128, 128)' : 'rgb(255, 255, 255)';
        var dark = sunken ? 'rgb(255, 255, 255)' : 'rgb(64, 64, 64)';
        var x1 = b.x + 1, y1 = b.y + 1, x2 = b.x + b.w - 1, y2 = b.y + b.h - 1;
        el(doc, 'polyline', {'class': 'txd-3d', points: x1 + ',' + y2 + ' ' + x1 + ',' + y1 + ' ' + x2 + ',' + y1,
                             fill: 'none', stroke: light, 'stroke-width': 2}, c);
        el(doc, 'polyline', {'class': 'txd-3d', points: x2 + ',' + y1 + ' ' + x2 + ',' + y2 + ' ' + x1 + ',' + y2,
                             fill: 'none', stroke: dark, 'stroke-width': 2}, c);
    }

    // A text in its box: horizontal 0 left, 1 centre, 2 right; vertical 0
    // top, 1 middle, 2 bottom; several lines when asked or when it holds
    // line ends.
    function text(doc, c, b, d, value, cls) {
        var lines = String(value).split('\n');
        var size = Math.max(num(d.font.size, 12), 1);
        var anchor = d.h === 1 ? 'middle' : d.h === 2 ? 'end' : 'start';
        var pad = 2;
        var x = d.h === 1 ? b.x + b.w / 2 : d.h === 2 ? b.x + b.w - pad : b.x + pad;
        var total = size * lines.length;
        var top = d.v === 1 ? b.y + (b.h - total) / 2 : d.v === 2 ? b.y + b.h - total - pad : b.y + pad;
        var t = el(doc, 'text', {'class': cls || 'txd-text', x: x, y: top + size * 0.85, fill: d.tc,
                                 'font-family': d.font.name, 'font-size': size + 'px', 'text-anchor': anchor,
                                 'font-weight': (d.font.style & 1) ? 'bold' : null,
                                 'font-style': (d.font.style & 2) ? 'italic' : null,
                                 'xml:space': 'preserve'}, c);
        if (lines.length === 1) {
            t.textContent = lines[0];
        } else {
            for (var i = 0; i < lines.length; i++) {
                var s = el(doc, 'tspan', {x: x, dy: i === 0 ? 0 : size}, t);
                s.textContent = lines[i];
            }
        }
        return t;
    }

    // A trend control's grid: its curves come from the trend files, which a
    // view does not read.
    function trendGrid(doc, c, b, colour) {
        var path = '';
        for (var i = 1; i < 5; i++) {
            var x = b.x + b.w * i / 5, y = b.y + b.h * i / 5;
            path += 'M' + x + ' ' + b.y + 'V' + (b.y + b.h) + 'M' + b.x + ' ' + y + 'H' + (b.x + b.w);
        }
        el(doc, 'path', {'class': 'txd-grid', d: path, fill: 'none', stroke: colour, 'stroke-opacity': 0.25,
                         'stroke-dasharray': '2 2'}, c);
    }

    // --- Graphic plot: curve texts and live trends ---------------------------------------------------------
    //
    // The plot keeps what the runtime's plot record keeps (ranges, steps,
    // labels, the live trend's pen) per painter, so per view instance. The
    // raster driver draws a live trend incrementally and erases a band ahead
    // of the pen; here the segments still on the plot are kept (bounded) and
    // the erased ones dropped, so that each redraw shows what the device's
    // screen would.

    var PLOT_INSET = 14, PLOT_TEXT = 256, PLOT_LABEL = 40, PLOT_NESTING = 2, PLOT_SEGMENTS = 4000, PLOT_ERASE_AHEAD = 10;
    var PLOT_NAME_FLAGS = 5, PLOT_XLABEL_FLAGS = 10, PLOT_YLABEL_FLAGS = 0;
    var TREND_PREFIXES = {100: '@MACROActiveTrends', 101: '@MACROOFTActiveTrends', 102: '@MACROOFSTActiveTrends'};
    var TREND_SAMPLES = 2000, TREND_WINDOW = 60, TREND_STORE = 500;

    function isPlot(ptId) { return ptId === P_GRAPH || TREND_PREFIXES[ptId] !== undefined; }

    function clampInt32(v) {
        if (isNaN(v)) return 0;
        if (v >= 2147483647) return 2147483647;
        if (v <= -2147483648) return -2147483648;
        return Math.trunc(v);
    }

    // The plot record as a freshly loaded painter has it.
    function Plot(w, h) {
        this.xMin = 0; this.xMax = 100; this.yMin = 0; this.yMax = 100;
        this.xStep = 10; this.yStep = 10;
        this.xLabel = ''; this.yLabel = '';
        this.lastX = 0; this.lastY = 0; this.xOffset = 0;
        this.xRange = 100; this.yRange = 100;
        this.xScale = (w - 2 * PLOT_INSET) / 100;
        this.yScale = (h - 2 * PLOT_INSET) / 100;
        this.firstPoint = true;
        this.trace = [];        // live trend segments, relative to the object's corner
        this.handshake = 0;     // last sequence number drawn under the handshake
        this.offscreen = null;  // what the handshake drew last
    }

    // One paint of a plot: the record, the object's box, the pen, the drawn
    // items (screen coordinates).
    function PlotPaint(g, b, pen, font) {
        this.g = g;
        this.b = b;
        this.pen = pen;
        this.font = font;
        this.items = [];
        this.nesting = 0;
    }

    var PP = PlotPaint.prototype;

    // A range of one axis ('x' or 'y') and its scale; an empty or endless
    // range is refused.
    PP.setRange = function (axis, a, z) {
        var g = this.g;
        if (!isFinite(a) || !isFinite(z) || a === z || !isFinite(z - a)) return;
        g[axis + 'Min'] = a;
        g[axis + 'Max'] = z;
        g[axis + 'Range'] = z - a;
        g[axis + 'Scale'] = ((axis === 'x' ? this.b.w : this.b.h) - 2 * PLOT_INSET) / (z - a);
    };

    PP.sx = function (x) { return clampInt32((x - this.g.xOffset - this.g.xMin) * this.g.xScale) + this.b.x + PLOT_INSET; };
    PP.sy = function (y) { return clampInt32((this.g.yMax - y) * this.g.yScale) + this.b.y + PLOT_INSET; };

    // A data-space line: both ends clamped into the ranges (not clipped),
    // then into the object.
    PP.line = function (x1, y1, x2, y2, out) {
        var g = this.g, b = this.b;
        x1 -= g.xOffset;
        x2 -= g.xOffset;
        if ((x1 < g.xMin && x2 < g.xMin) || (x1 > g.xMax && x2 > g.xMax)) return;
        if ((y1 < g.yMin && y2 < g.yMin) || (y1 > g.yMax && y2 > g.yMax)) return;
        var clamp = function (v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; };
        var p = [this.sx(clamp(x1, g.xMin, g.xMax) + g.xOffset), this.sy(clamp(y1, g.yMin, g.yMax)),
                 this.sx(clamp(x2, g.xMin, g.xMax) + g.xOffset), this.sy(clamp(y2, g.yMin, g.yMax))];
        var left = b.x, top = b.y, right = b.x + b.w, bottom = b.y + b.h;
        if ((p[0] < left && p[2] < left) || (p[0] > right && p[2] > right)) return;
        if ((p[1] < top && p[3] < top) || (p[1] > bottom && p[3] > bottom)) return;
        for (var i = 0; i < 4; i += 2) {
            if (p[i] < left) p[i] = left;
            if (p[i] >= right) p[i] = right - 1;
            if (p[i + 1] < top) p[i + 1] = top;
            if (p[i + 1] >= bottom) p[i + 1] = bottom - 1;
        }
        (out || this.items).push({k: 'l', x1: p[0], y1: p[1], x2: p[2], y2: p[3], c: this.pen.c, w: this.pen.w, s: this.pen.s});
    };

    // A dot: five runs of pixels around the point, inside the object.
    PP.dot = function (x, y) {
        var g = this.g, b = this.b;
        if (!(g.xMin <= x && x <= g.xMax && g.yMin <= y && y <= g.yMax)) return;
        var px = this.sx(x), py = this.sy(y), half = [1, 2, 2, 2, 1], d = '';
        for (var i = 0; i < 5; i++) {
            var row = py - 2 + i;
            if (row < b.y || row >= b.y + b.h) continue;
            var start = Math.max(px - half[i], b.x), end = Math.min(px + half[i], b.x + b.w - 1);
            if (start <= end) d += 'M' + start + ' ' + row + 'h' + (end - start + 1) + 'v1h' + (start - end - 1) + 'z';
        }
        if (d !== '') this.items.push({k: 'd', d: d, c: this.pen.c});
    };

    PP.text = function (t, x, y, w, h, flags, colour) {
        if (t !== '') this.items.push({k: 't', t: t, x: x, y: y, w: w, h: h, f: flags, c: colour});
    };

    // A file the browser cannot read: its name in the plot, as the runtime
    // shows a file that does not open.
    PP.missing = function (name) {
        var b = this.b;
        this.text(name, b.x + 2, b.y + 2, b.w - 4, b.h - 4, PLOT_NAME_FLAGS, this.pen.line);
    };

    // The curve command reader: escapes and the two-byte line end and tab
    // of the file viewer's reader, one character pushed back.
    function CurveReader(text) {
        this.s = String(text);
        this.i = 0;
        this.back = null;
    }

    var CR = CurveReader.prototype;

    CR.get = function () {
        if (this.back !== null) {
            var b = this.back;
            this.back = null;
            return b;
        }
        if (this.i >= this.s.length) return null;
        var c = this.s[this.i++];
        if (c === '\u00a2') return '\n';
        if (c === '\u00a7') return '\t';
        if (c === '\\' && this.i < this.s.length) {
            var e = {n: '\n', r: '\r', t: '\t', '0': '\0'}[this.s[this.i]];
            if (e !== undefined) {
                this.i++;
                return e;
            }
        }
        return c;
    };

    function isCurveSeparator(c) { return c === ';' || c === '\n' || c === '\r' || c === '\f'; }
    function isNumberChar(c) { return c !== null && /[0-9.+\-eE]/.test(c); }

    CR.text = function (capacity) {
        var c = this.get();
        while (c === '\0' || isCurveSeparator(c)) c = this.get();
        var t = '';
        while (c !== null && c !== '\0' && !isCurveSeparator(c)) {
            t += c;
            if (t.length >= capacity) break;
            c = this.get();
        }
        return t;
    };

    // A number ("%lf" of at most 20 characters); NaN when none. The
    // character that ended it is in this.end.
    CR.number = function () {
        var c = this.get();
        while (c === ';' || (c !== null && /\s/.test(c))) c = this.get();
        var n = '';
        while (n.length < 20 && isNumberChar(c)) {
            n += c;
            c = this.get();
        }
        if (n.length === 20 && isNumberChar(c)) this.back = c;
        this.end = c;
        var r = W.readDouble(n);
        return r === null ? NaN : r.value;
    };

    // An integer ("%i": octal after a leading 0); -1 when none.
    CR.integer = function () {
        var c = this.get();
        while (c !== null && !/[0-9-]/.test(c)) c = this.get();
        if (c === null) return -1;
        var n = '';
        while (n.length < 20 && c !== null && /[0-9-]/.test(c)) {
            n += c;
            c = this.get();
        }
        var m = /^([+-]?)(0?)([0-9]*)/.exec(n);
        var digits = m[2] === '0' ? (/^[0-7]*/.exec(m[3])[0]) : m[3];
        if (m[2] === '' && digits === '') return -1;
        var v = digits === '' ? 0 : parseInt(digits, m[2] === '0' ? 8 : 10);
        return clampInt32(m[1] === '-' ? -v : v);
    };

    CR.word = function (rest) {
        for (var i = 0; i < rest.length; i++) if (this.get() !== rest[i]) return false;
        return true;
    };

    // A curve text to its end.
    PP.parse = function (text) {
        var r = new CurveReader(text);
        for (;;) {
            var c = r.get();
            while (c !== null && c !== '#') c = r.get();
            if (c === null) return;
            this.command(r);
        }
    };

    function colourOfRgb(text) {
        var m = /^\s*([+-]?\d+)\s*,\s*([+-]?\d+)\s*,\s*([+-]?\d+)/.exec(text);
        if (m === null) return null;
        var byte = function (s) { return ((Number(s) % 256) + 256) % 256; };
        return 'rgb(' + byte(m[1]) + ', ' + byte(m[2]) + ', ' + byte(m[3]) + ')';
    }

    PP.command = function (r) {
        var g = this.g, b = this.b, c = r.get(), t, x, y, n, i, k;
        switch (c) {
        case '!':
            for (c = r.get(); c !== null && c !== '\n'; c = r.get()) { /* comment */ }
            break;
        case 'C': if (r.word('ONTAINER')) this.nested(T_CO, r.text(PLOT_TEXT)); break;
        case 'D': r.word('ELTA_FILE'); break; // the picture is redrawn whole here
        case 'F':
            if (r.word('ILE')) {
                t = r.text(PLOT_TEXT);
                if (t !== '') this.missing(t);
            }
            break;
        case 'H': if (r.word('TML')) this.nested(T_HTMLTAG, r.text(PLOT_TEXT)); break;
        case 'P': if (r.word('PO')) this.nested(T_PPO, r.text(PLOT_TEXT)); break;
        case 'S': {
            var key = r.text(PLOT_TEXT).toLowerCase();
            if (key === 'color') {
                var which = r.get();
                var rgb = colourOfRgb(r.text(PLOT_TEXT));
                if (which === 'f' && rgb !== null) this.pen.c = rgb;
            } else if (key === 'lineattr') {
                var style = r.integer(), width = r.integer();
                this.pen.s = Math.min(Math.max(style, 0), 255);
                this.pen.w = Math.min(Math.max(width, 0), 255);
            } else if (key === 'ppo' || key === 'container') {
                t = r.text(PLOT_TEXT);
                var eq = t.indexOf('=');
                if (eq >= 0) {
                    writeSource(key === 'ppo' ? T_PPO : T_CO, t.substring(0, eq), t.substring(eq + 1));
                }
            }
            break;
        }
        case 'U':
            r.get();
            k = r.get();
            if (isNaN(r.number()) || isNaN(r.number())) break;
            t = r.text(PLOT_LABEL);
            if (t !== '') g[k === 'x' || k === 'X' ? 'xLabel' : 'yLabel'] = t;
            break;
        case 'u':
            r.get();
            k = r.get();
            t = r.text(PLOT_LABEL);
            if (t === '') break;
            g[k === 'x' || k === 'X' ? 'xLabel' : 'yLabel'] = t;
            r.number();
            r.number();
            break;
        case 'c': {
            n = r.integer();
            if (n <= 0) break;
            x = r.number();
            y = r.number();
            if (isNaN(x) || isNaN(y)) break;
            for (i = 1; i < n; i++) {
                var nx = r.number(), ny = isNaN(nx) ? NaN : r.number();
                if (isNaN(nx) || isNaN(ny)) break;
                this.line(x, y, nx, ny);
                x = nx;
                y = ny;
            }
            break;
        }
        case 'd': {
            x = r.number();
            var stems = r.end === 'l';
            if (stems) x = r.number();
            while (!isNaN(x)) {
                y = r.number();
                if (isNaN(y)) return;
                this.dot(x, y);
                if (stems) this.line(x, y, x, 0);
                x = r.number();
            }
            if (r.end === '#') r.back = '#';
            break;
        }
        case 'k':
            // The driver's arc draws nothing; its arguments are read.
            r.get();
            for (i = 0; i < 5 && !isNaN(r.number()); i++) { /* x, y, r, a1, a2 */ }
            break;
        case 'q': r.get(); break;
        case 'r': {
            var fields = ['xMin', 'xMax', 'yMin', 'yMax'];
            for (i = 0; i < 4; i++) {
                var v = r.number();
                if (isNaN(v)) return;
                g[fields[i]] = v;
            }
            this.setRange('x', g.xMin, g.xMax);
            this.setRange('y', g.yMin, g.yMax);
            break;
        }
        case 's': {
            k = r.get();
            r.get();
            var step = r.number();
            if (isNaN(step)) break;
            if (k === 'x' || k === 'X') g.xStep = step;
            if (k === 'y' || k === 'Y') g.yStep = step;
            break;
        }
        case 't': {
            r.get();
            var mode = r.get();
            x = r.integer();
            y = r.integer();
            t = r.text(PLOT_TEXT);
            if (t === '') break;
            if (mode === 'r' || mode === 'R') {
                var px = this.sx(x);
                this.text(t, px, this.sy(y), b.x + b.w - PLOT_INSET - px, this.font.size, 0, this.pen.c);
            } else if (mode === 'a' || mode === 'A') {
                this.text(t, b.x + x, b.y + y, b.w - x, this.font.size, 0, this.pen.c);
            }
            break;
        }
        default: break; // "##", unknown letters and the end
        }
    };

    // A value named by a curve text is parsed as one; a value naming itself
    // stops at the nesting bound.
    PP.nested = function (type, name) {
        var value = readSource(type, name);
        if (value === '' || this.nesting >= PLOT_NESTING) return;
        this.nesting++;
        try {
            this.parse(value);
        } finally {
            this.nesting--;
        }
    };

    // The value source of the plot, as the runtime's paint of its source.
    PP.source = function (src) {
        var g = this.g, type = Number(src.type), name = String(src.name);
        if (type === T_FILE) {
            this.missing(name);
            return;
        }
        if (!isPpo(type) && !isContainer(type)) {
            this.missing(name);
            return;
        }
        var value = readSource(type, name);
        if (value === '') return;
        if (value.substring(0, 5) === '#!crv') {
            // The pen starts again: what it drew is left behind.
            g.xOffset = 0;
            g.lastX = g.lastY = 0;
            g.trace = [];
            this.parse(value.substring(5));
            return;
        }
        if (isContainer(type) && name.substring(0, 3) === 'BO_') {
            var mark = name.indexOf('_INDCO.');
            if (mark >= 0) this.handshake(name.substring(mark + 7), value);
            return;
        }
        this.trendPoint(value);
    };

    // The double-buffer handshake: a new sequence number draws the curve
    // file again and is written back. The file cannot be read here, so the
    // picture is its name, as the runtime's when the file does not open.
    PP.handshake = function (suffix, file) {
        var g = this.g;
        if (W.toInt32(readSource(T_CO, 'BO_DBLBUFFERF_INDCO.' + suffix)) !== 1) return;
        var syncName = readSource(T_CO, 'BO_SYNCPPONAME_INDCO.' + suffix);
        var sync = syncName === '' ? '' : readSource(T_PPO, syncName);
        if (sync === '') return;
        var m = /^\s*([+-]?)(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)/.exec(sync);
        if (m !== null) {
            var v = m[2].length > 1 && m[2][0] === '0' ? parseInt(m[2].replace(/^0[xX]?/, '') || '0', /x/i.test(m[2]) ? 16 : 8)
                                                       : parseInt(m[2], 10);
            var sequence = clampInt32(m[1] === '-' ? -v : v);
            if (sequence !== g.handshake) {
                g.handshake = sequence;
                var drawn = this.items;
                this.items = [];
                if (file !== '') this.missing(file);
                g.offscreen = this.items;
                this.items = drawn;
                var back = readSource(T_CO, 'BO_SYNCRETURNPPONAME_INDCO.' + suffix);
                if (back !== '') writeSource(T_PPO, back, String(sequence));
            }
        }
        if (g.offscreen !== null) Array.prototype.push.apply(this.items, g.offscreen);
    };

    // One live trend point: the first number is y; x follows a ';' or a
    // blank, else it is the time in seconds.
    PP.trendPoint = function (value) {
        var lead = /^[0-9.+\-eE]{0,20}/.exec(value)[0];
        var ry = W.readDouble(lead);
        if (ry === null) return;
        var x, cut = value.search(/[; ]/);
        if (cut >= 0) {
            var rest = /^[0-9.+\-eE]{0,20}/.exec(value.substring(cut + 1))[0];
            var rx = W.readDouble(rest);
            if (rx === null) return;
            x = rx.value;
        } else {
            x = Math.floor(Date.now() / 1000);
        }
        this.advance(x, ry.value);
    };

    // Erases the trace over plot columns [first, first + count).
    PP.clearColumns = function (first, count) {
        var width = this.b.w - 2 * PLOT_INSET;
        if (first < 0) {
            count += first;
            first = 0;
        }
        if (first + count > width) count = width - first;
        if (count <= 0) return;
        var lo = first + PLOT_INSET, hi = lo + count;
        this.g.trace = this.g.trace.filter(function (s) {
            return Math.max(s.x1, s.x2) < lo || Math.min(s.x1, s.x2) >= hi;
        });
    };

    // The pen of the live trend, as the runtime moves it.
    PP.advance = function (x, y) {
        var g = this.g, b = this.b;
        if (!isFinite(x) || !isFinite(y) || x === g.lastX) return;
        var width = b.w - 2 * PLOT_INSET;
        var column = function (v) { return clampInt32((v - g.xOffset - g.xMin) * g.xScale); };
        if (x < g.lastX) {
            var c = column(g.lastX);
            this.clearColumns(c + 1, width - c - 1);
            this.clearColumns(0, 1);
            g.lastX = g.xOffset = x;
            return;
        }
        if (x < g.xOffset) {
            g.xOffset = g.lastX = x;
            return;
        }
        if (x > g.xOffset + g.xRange) {
            g.xOffset = g.lastX;
            this.clearColumns(0, 1);
        }
        var c1 = column(g.lastX), c2 = column(x);
        this.clearColumns(c1 + 1, Math.min(c2 - c1 + PLOT_ERASE_AHEAD, width - c1 - 1));
        if (!g.firstPoint) {
            var drawn = [];
            var pen = this.pen.c;
            this.pen.c = this.pen.line;
            this.line(g.lastX, g.lastY, x, y, drawn);
            this.pen.c = pen;
            for (var i = 0; i < drawn.length; i++) {
                var s = drawn[i];
                g.trace.push({x1: s.x1 - b.x, y1: s.y1 - b.y, x2: s.x2 - b.x, y2: s.y2 - b.y, c: s.c, w: s.w, s: s.s});
            }
            if (g.trace.length > PLOT_SEGMENTS) g.trace.splice(0, g.trace.length - PLOT_SEGMENTS);
        }
        g.lastX = x;
        g.lastY = y;
    };

    // The plot's drawing of this paint: source, then labels (scales are
    // switched on by repaints the views do not carry).
    P.plotPaint = function () {
        // A hidden plot paints nothing: its pen stays where it was.
        if (!this.visibleFlag) return;
        var b = this.box();
        if (!this.plot) this.plot = new Plot(b.w, b.h);
        var pen = {c: this.line, line: this.line0, w: this.lineWidth, s: this.lineStyle};
        var pp = new PlotPaint(this.plot, b, pen, this.font);
        var src = this.esrc;
        if (src && src.name !== '' && src.name != null) pp.source(src);
        var g = this.plot;
        if (g.xLabel !== '') pp.text(g.xLabel, b.x, b.y, b.w, b.h, PLOT_XLABEL_FLAGS, this.line);
        if (g.yLabel !== '') pp.text(g.yLabel, b.x, b.y, b.w, b.h, PLOT_YLABEL_FLAGS, this.line);
        g.firstPoint = false;
        this.plotItems = pp.items;
        this.plotFrame = {x: pp.sx(g.xMin), y: pp.sy(g.yMax), x2: pp.sx(g.xMax), y2: pp.sy(g.yMin)};
    };

    // A trend control: the trend variables of its definition container,
    // sampled at each refresh of the view.
    function trendDefinition(text) {
        var list = [];
        String(text).replace(/\u00a2/g, '\n').split('\n').forEach(function (line) {
            if (line.substring(0, 4) === '#sp;' || line.trim() === '') return;
            var f = line.replace(/^#sfc;[^#]*#/, '').split('\t');
            if (f[0] === '') f.shift();
            if (!f[0]) return;
            list.push({name: f[0], min: W.toDouble(f[1]), max: W.toDouble(f[2]), colour: f[3] || ''});
        });
        return list;
    }

    P.trendSample = function () {
        var prefix = TREND_PREFIXES[this.ptId], no = this.trendNo;
        this.trendCurves = [];
        if (no === undefined || no === null) return;
        var co = function (name) { return readSource(T_CO, prefix + name + '.' + no); };
        var vars = trendDefinition(co(''));
        var span = W.toDouble(readSource(T_CO, '@MACRODisplayedTime.' + no));
        if (!(span > 0)) span = TREND_WINDOW;
        var store = Math.max(W.toDouble(readSource(T_CO, '@MACROMaxStoreTime.' + no)) || TREND_STORE, span);
        var t = Date.now() / 1000, key = vars.map(function (v) { return v.name; }).join('\t');
        var h = this.trend;
        if (!h || h.key !== key) h = this.trend = {key: key, samples: [], refreshes: -1};
        var refreshes = this.view ? this.view.refreshes : 0;
        var values = vars.map(function (v) {
            var r = W.readDouble(readSource(T_PPO, v.name));
            return r === null ? null : r.value;
        });
        // One sample per answered request of the view's values.
        if (refreshes !== h.refreshes && vars.length > 0) {
            h.refreshes = refreshes;
            h.samples.push({t: t, v: values});
            while (h.samples.length > TREND_SAMPLES || (h.samples.length > 0 && h.samples[0].t < t - store)) h.samples.shift();
        }
        var b = this.box(), self = this;
        vars.forEach(function (v, k) {
            var lo = W.readDouble(co('[' + (k + 1) + '][2]')), hi = W.readDouble(co('[' + (k + 1) + '][3]'));
            var min = lo !== null ? lo.value : v.min, max = hi !== null ? hi.value : v.max;
            if (!(max !== min)) return;
            var points = [];
            for (var i = 0; i < h.samples.length; i++) {
                var s = h.samples[i], y = s.v[k];
                if (y === null || y === undefined || s.t < t - span) continue;
                var px = b.x + b.w - (t - s.t) / span * b.w;
                var py = b.y + b.h - (y - min) / (max - min) * b.h;
                points.push(Math.round(px * 10) / 10 + ',' + Math.round(Math.min(Math.max(py, b.y), b.y + b.h) * 10) / 10);
            }
            self.trendCurves.push({p: points.join(' '), c: cssColor(v.colour, self.line0), w: Math.max(self.lineWidth, 1)});
        });
    };

    // The drawn plot: fill, the curves, the frame over them, the sunken
    // frame of the plot area.
    P.paintPlot = function (c, d) {
        var doc = this.doc, b = d.box, i;
        el(doc, 'rect', {'class': 'txd-shape', x: b.x, y: b.y, width: b.w, height: b.h, fill: d.fill}, c);
        if (this.ptId !== P_GRAPH) trendGrid(doc, c, b, this.line);
        var trace = d.trace || [], items = (d.plot || []).slice(), line = null;
        for (i = 0; i < trace.length; i++) {
            var s = trace[i];
            items.push({k: 'l', x1: s.x1 + b.x, y1: s.y1 + b.y, x2: s.x2 + b.x, y2: s.y2 + b.y, c: s.c, w: s.w, s: s.s});
        }
        // Segments that continue one another become one polyline.
        for (i = 0; i < items.length; i++) {
            var it = items[i];
            if (it.k === 'l') {
                if (line !== null && line.c === it.c && line.w === it.w && line.s === it.s &&
                    line.x === it.x1 && line.y === it.y1) {
                    line.points += ' ' + it.x2 + ',' + it.y2;
                } else {
                    line = {c: it.c, w: it.w, s: it.s, points: it.x1 + ',' + it.y1 + ' ' + it.x2 + ',' + it.y2};
                    line.node = el(doc, 'polyline', {'class': 'txd-curve', fill: 'none', stroke: it.c,
                                                     'stroke-width': Math.max(it.w, 1),
                                                     'stroke-dasharray': dashArray(it.s, it.w)}, c);
                }
                line.x = it.x2;
                line.y = it.y2;
                line.node.setAttribute('points', line.points);
                continue;
            }
            line = null;
            if (it.k === 'd') {
                el(doc, 'path', {'class': 'txd-curve', d: it.d, fill: it.c}, c);
            } else if (it.k === 't') {
                var flags = it.f;
                text(doc, c, {x: it.x, y: it.y, w: it.w, h: it.h},
                     merge(merge({}, d), {tc: it.c, h: flags === PLOT_XLABEL_FLAGS ? 1 : 0, v: flags === PLOT_XLABEL_FLAGS ? 2 : 0}),
                     it.t, 'txd-plot-text');
            }
        }
        var curves = d.curves || [];
        for (i = 0; i < curves.length; i++) {
            if (curves[i].p !== '') el(doc, 'polyline', {'class': 'txd-curve', points: curves[i].p, fill: 'none',
                                                        stroke: curves[i].c, 'stroke-width': curves[i].w}, c);
        }
        insetFrame(doc, c, d, 'rect', function (h) {
            return {x: b.x + h, y: b.y + h, width: Math.max(b.w - 2 * h, 0), height: Math.max(b.h - 2 * h, 0)};
        });
        if (d.u3d && d.plotFrame) {
            var f = d.plotFrame;
            bevel(doc, c, {x: f.x, y: f.y, w: f.x2 - f.x + 1, h: f.y2 - f.y + 1}, true);
        }
    };

    function image(doc, c, b, href) {
        var i = el(doc, 'image', {'class': 'txd-image', x: b.x, y: b.y, width: b.w, height: b.h,
                                  preserveAspectRatio: 'none'}, c);
        i.setAttributeNS(XLINKNS, 'xlink:href', href);
        i.setAttribute('href', href);
        return i;
    }

    // A box: the shape over the whole box (its fill, or none), the frame
    // inside it.
    function shapeRect(doc, c, d, fill) {
        var b = d.box;
        var shape = el(doc, 'rect', {'class': 'txd-shape', x: b.x, y: b.y, width: b.w, height: b.h,
                                     fill: fill === undefined ? d.fill : fill}, c);
        insetFrame(doc, c, d, 'rect', function (h) {
            return {x: b.x + h, y: b.y + h, width: Math.max(b.w - 2 * h, 0), height: Math.max(b.h - 2 * h, 0)};
        });
        return shape;
    }

    P.paint = function (c, d) {
        var doc = this.doc, b = d.box;
        switch (this.ptId) {
        case P_LINE: {
            var line = this.g.querySelector(':scope > line');
            if (line !== null) {
                line.setAttribute('class', 'txd-shape');
                line.setAttribute('stroke', this.line);
                var dx = b.x - this.x0, dy = b.y - this.y0;
                if (dx !== 0 || dy !== 0) line.setAttribute('transform', 'translate(' + dx + ' ' + dy + ')');
                else line.removeAttribute('transform');
            }
            break;
        }
        case P_OVAL:
            el(doc, 'ellipse', {'class': 'txd-shape', cx: b.x + b.w / 2, cy: b.y + b.h / 2, rx: b.w / 2, ry: b.h / 2,
                                fill: d.fill}, c);
            insetFrame(doc, c, d, 'ellipse', function (h) {
                return {cx: b.x + b.w / 2, cy: b.y + b.h / 2, rx: Math.max(b.w / 2 - h, 0), ry: Math.max(b.h / 2 - h, 0)};
            });
            break;
        case P_POLYGON:
        case P_POLYLINE: {
            var xs = this.o.arrX || [], ys = this.o.arrY || [], pts = [];
            var n = Math.min(num(this.o.arrLen, xs.length), xs.length, ys.length);
            var ox = b.x - this.x0, oy = b.y - this.y0;
            for (var i = 0; i < n; i++) pts.push((num(xs[i], 0) + ox) + ',' + (num(ys[i], 0) + oy));
            var poly = this.ptId === P_POLYGON;
            var attrs = merge({'class': 'txd-shape', points: pts.join(' '), fill: poly ? d.fill : 'none'},
                              strokeAttrs(poly ? d : merge(merge({}, d), {line: this.line})));
            var end = W.toInt32(d.end);
            // Arrow heads: 1 at the first point, 2 at the last, 3 at both.
            if (!poly && end >= 1 && end <= 3 && (end & 1)) attrs['marker-start'] = 'url(#ArrowL)';
            if (!poly && end >= 1 && end <= 3 && (end & 2)) attrs['marker-end'] = 'url(#ArrowR)';
            el(doc, poly ? 'polygon' : 'polyline', attrs, c);
            break;
        }
        case P_BAR:
            this.paintBar(c, d);
            break;
        case P_DROPDOWN:
            this.paintDropDown(c, d);
            break;
        case P_FILEVIEWER:
            this.paintList(c, d);
            break;
        default: {
            if (isPlot(this.ptId)) {
                this.paintPlot(c, d);
                break;
            }
            // Rectangle, button and text field: a box with its source, frame
            // and 3D frame.
            shapeRect(doc, c, d);
            if (d.image !== undefined) image(doc, c, b, d.image);
            else if (d.text !== undefined) this.textNode = text(doc, c, b, d, d.text);
            if (d.blends) {
                for (var k = 0; k < d.blends.length; k++) {
                    if (d.blends[k].image !== undefined) image(doc, c, b, d.blends[k].image);
                    else text(doc, c, b, d, d.blends[k].text, 'txd-blend');
                }
            }
            if (this.ptId === P_BUTTON && (d.u3d || d.pressed)) bevel(doc, c, b, d.pressed);
            else if (this.ptId === P_TEXTFIELD && d.u3d) bevel(doc, c, b, true);
            else if (d.u3d) bevel(doc, c, b, false);
            break;
        }
        }
    };

    P.paintBar = function (c, d) {
        var doc = this.doc, b = d.box;
        var lo = Math.min(d.min, d.max), hi = Math.max(d.min, d.max);
        var v = isFinite(d.value) ? d.value : 0;
        var f = hi > lo ? (Math.min(Math.max(v, lo), hi) - lo) / (hi - lo) : 0;
        if (d.gauge) {
            this.paintGauge(c, d);
            return;
        }
        shapeRect(doc, c, d, d.fill !== 'none' && d.barColorSet ? d.fill : 'none');
        // The bar grows inside the frame.
        var e = hasFrame(d) && 2 * d.lw < (d.hz ? b.h : b.w) ? d.lw : 0;
        var area = {x: b.x + e, y: b.y + e, w: Math.max(b.w - 2 * e, 0), h: Math.max(b.h - 2 * e, 0)};
        var bar = {x: area.x, y: area.y, w: area.w, h: area.h};
        if (d.hz) {
            bar.w = area.w * f;
            if (d.inv) bar.x = area.x + area.w - bar.w;
        } else {
            bar.h = area.h * f;
            if (!d.inv) bar.y = area.y + area.h - bar.h;
        }
        el(doc, 'rect', {'class': 'txd-bar', x: bar.x, y: bar.y, width: bar.w, height: bar.h,
                         fill: d.bar === 'none' ? this.line : d.bar}, c);
        if (d.scale) {
            var steps = d.st > 1 ? d.st - 1 : 4;
            for (var i = 0; i <= steps; i++) {
                var p = i / steps;
                if (d.hz) {
                    var sx = b.x + b.w * p, sy = d.is ? b.y : b.y + b.h;
                    el(doc, 'line', {'class': 'txd-scale', x1: sx, y1: sy, x2: sx, y2: sy + (d.is ? -4 : 4), stroke: this.line}, c);
                } else {
                    var ty = b.y + b.h - b.h * p, tx = d.is ? b.x + b.w : b.x;
                    el(doc, 'line', {'class': 'txd-scale', x1: tx, y1: ty, x2: tx + (d.is ? 4 : -4), y2: ty, stroke: this.line}, c);
                }
            }
        }
        if (d.u3d) bevel(doc, c, b, true);
    };

    // A gauge as the runtime draws it: the swept pie from the start angle to
    // the value's in the bar colour (with an interior), the ellipse of the box
    // (with an outline), the needle (and, with an interior, the start
    // needle) of the dial's radius, and the scale's ticks.
    P.paintGauge = function (c, d) {
        var doc = this.doc, b = d.box;
        var cx = b.x + Math.trunc(b.w / 2), cy = b.y + Math.trunc(b.h / 2);
        var R = Math.min(Math.trunc(b.w / 2), Math.trunc(b.h / 2));
        var a0 = Math.trunc(d.a0), a1 = Math.trunc(d.a1);
        var sweep = ((a1 - a0) << 16) >> 16;
        if (d.inv) {
            while (sweep > 0) sweep -= 360;
            if (sweep === 0) sweep = -360;
        } else {
            while (sweep < 0) sweep += 360;
            if (sweep === 0) sweep = 360;
        }
        var lo = d.min, hi = d.max;
        if (lo > hi) { var t = lo; lo = hi; hi = t; }
        var v = isFinite(d.value) ? d.value : 0;
        if ((a1 - a0) % 360 !== 0) v = Math.min(Math.max(v, lo), hi);
        var angle = a0;
        if (hi !== lo) {
            var off = Math.trunc((v - lo) * sweep / (hi - lo));
            if (!isFinite(off)) off = 0;
            if (Math.abs(off) > 32767) off = off % 360;
            angle = a0 + off;
        }
        var at = function (deg, rx, ry) {
            var r = deg * Math.PI / 180;
            return {x: cx + rx * Math.cos(r), y: cy - ry * Math.sin(r)};
        };
        // The box itself, so that the drawing stands over the whole box.
        el(doc, 'rect', {'class': 'txd-shape', x: b.x, y: b.y, width: b.w, height: b.h, fill: 'none'}, c);
        var line = this.line, bar = d.barColorSet ? d.bar : this.fill;
        if (this.hasI && angle !== a0) {
            var from = d.inv ? angle : a0, to = d.inv ? a0 : angle;
            var p = at(from, b.w / 2, b.h / 2), q = at(to, b.w / 2, b.h / 2);
            var span = ((to - from) % 360 + 360) % 360;
            el(doc, 'path', {'class': 'txd-bar', d: 'M' + cx + ' ' + cy + 'L' + p.x + ' ' + p.y + 'A' + (b.w / 2) + ' ' +
                             (b.h / 2) + ' 0 ' + (span > 180 ? 1 : 0) + ' 0 ' + q.x + ' ' + q.y + 'Z',
                             fill: bar, stroke: line}, c);
        }
        if (this.hasO) el(doc, 'ellipse', {'class': 'txd-frame', cx: cx, cy: cy, rx: b.w / 2, ry: b.h / 2, fill: 'none',
                                           stroke: line}, c);
        var needle = function (deg) {
            var e = at(deg, R, R);
            el(doc, 'line', {'class': 'txd-needle', x1: cx, y1: cy, x2: Math.trunc(e.x), y2: Math.trunc(e.y), stroke: line,
                             'stroke-width': Math.max(d.lw, 1)}, c);
        };
        if (d.lw > 0) {
            if (this.hasI) needle(a0);
            needle(angle);
        }
        if (d.sp > 0 && hi > lo) {
            var T = Math.max(Math.min(Math.trunc(b.w / 10), Math.trunc(b.h / 10)), 2), ticks = '';
            var limit = Math.ceil(R * Math.abs(sweep) * Math.PI / 180) + 1;
            for (var k = 0, value = lo; value <= hi && k < limit; k++, value += d.sp) {
                var tick = a0 + (value - lo) * sweep / (hi - lo);
                var o = at(tick, R, R), n = at(tick, R - T, R - T);
                ticks += 'M' + Math.trunc(o.x) + ' ' + Math.trunc(o.y) + 'L' + Math.trunc(n.x) + ' ' + Math.trunc(n.y);
            }
            el(doc, 'path', {'class': 'txd-scale', d: ticks, fill: 'none', stroke: line}, c);
        }
    };

    P.paintDropDown = function (c, d) {
        var doc = this.doc, b = d.box;
        shapeRect(doc, c, d);
        text(doc, c, {x: b.x, y: b.y, w: b.w - b.h, h: b.h}, merge(merge({}, d), {v: 1}), d.text || '');
        var ax = b.x + b.w - b.h;
        el(doc, 'polygon', {'class': 'txd-arrow', points: (ax + b.h * 0.25) + ',' + (b.y + b.h * 0.35) + ' ' +
                            (ax + b.h * 0.75) + ',' + (b.y + b.h * 0.35) + ' ' + (ax + b.h / 2) + ',' + (b.y + b.h * 0.7),
                            fill: this.line}, c);
        if (d.u3d) bevel(doc, c, b, true);
        if (!d.open) return;
        var items = d.items || [];
        for (var i = 0; i < items.length; i++) {
            var row = {x: b.x, y: b.y + b.h * (i + 1), w: b.w, h: b.h};
            el(doc, 'rect', {'class': 'txd-item', x: row.x, y: row.y, width: row.w, height: row.h,
                             fill: i === d.chosen ? 'rgb(0, 120, 215)' : 'rgb(255, 255, 255)', stroke: this.line}, c);
            text(doc, c, row, merge(merge({}, d), {v: 1, h: 0, tc: i === d.chosen ? 'rgb(255, 255, 255)' : d.tc}), items[i], 'txd-item-text');
        }
    };

    P.paintList = function (c, d) {
        var doc = this.doc, b = d.box;
        shapeRect(doc, c, d);
        var size = Math.max(num(d.font.size, 12), 1), rowH = size + 4;
        var n = Math.min(d.lines.length, Math.floor(b.h / rowH));
        for (var i = 0; i < n; i++) {
            var row = {x: b.x, y: b.y + i * rowH, w: b.w, h: rowH};
            if (i === d.chosen) el(doc, 'rect', {'class': 'txd-item', x: row.x, y: row.y, width: row.w, height: row.h,
                                                 fill: 'rgb(0, 120, 215)'}, c);
            text(doc, c, row, merge(merge({}, d), {v: 1, h: 0, tc: i === d.chosen ? 'rgb(255, 255, 255)' : d.tc}),
                 d.lines[i].replace(/;/g, '  '), 'txd-item-text');
        }
        if (d.u3d) bevel(doc, c, b, true);
    };

    P.openList = function () {
        this.listOpen = true;
        this.openingPress = true;
        this.chosen = -1;
        if (this.view && this.view.win) this.view.win.g_ModalPainter = this.modal();
        this.render();
    };

    P.closeList = function () {
        this.listOpen = false;
        this.chosen = -1;
        if (this.view && this.view.win && this.view.win.g_ModalPainter && this.view.win.g_ModalPainter.owner === this)
            this.view.win.g_ModalPainter = null;
        this.render();
    };

    // While the list is open it takes every press first.
    P.modal = function () {
        var self = this;
        return {
            owner: self,
            notify: function (message, info) {
                if (message !== MSG_PRESS && message !== MSG_RELEASE) return 0;
                if (!self.inside(info)) {
                    if (message === MSG_PRESS) self.closeList();
                    return 1;
                }
                var b = self.box();
                var row = Math.floor((info.y - b.y) / b.h) - 1;
                if (message === MSG_RELEASE) self.pressed = false;
                if (message === MSG_RELEASE && self.openingPress) {
                    // The release of the press that opened the list.
                    self.openingPress = false;
                    return 1;
                }
                self.openingPress = false;
                if (message === MSG_PRESS) {
                    self.chosen = row >= 0 && row < self.items.length ? row : -1;
                    self.render();
                    return 1;
                }
                if (self.chosen >= 0) {
                    if (self.o.cbAUp) self.call(self.o.cbAUp);
                    self.closeList();
                } else if (row < 0) {
                    self.closeList();
                }
                afterActions(self.view);
                return 1;
            }
        };
    };

    // As the runtime selects: a painter that is not disabled and has a
    // press or release action whose condition holds (a drag, a list choice
    // and the no-operation count too); the others let the press through to
    // the painters below.
    P.takesPress = function () {
        if (this.ptId === P_EVENT || this.disabled()) return false;
        return !!this.call(this.o.cbHasDown) || !!this.call(this.o.cbHasUp);
    };

    P.press = function (info) {
        if (!this.visible || !this.inside(info) || !this.takesPress()) return 0;
        this.pressed = true;
        if (this.view) this.view.pressedPainter = this;
        if (this.ptId === P_TEXTFIELD || this.ptId === P_FILEVIEWER) page.lastEdit = this;
        if (this.ptId === P_FILEVIEWER) {
            var b = this.box(), rowH = Math.max(num(this.font.size, 12), 1) + 4;
            var row = Math.floor((info.y - b.y) / rowH);
            this.chosen = row >= 0 && row < this.lines().length ? row : -1;
        }
        if (this.o.dragX || this.o.dragY) startDrag(this, info);
        if (this.o.cbADown) this.call(this.o.cbADown);
        this.render();
        afterActions(this.view);
        return 1;
    };

    P.release = function (info) {
        if (!this.pressed) return 0;
        this.pressed = false;
        var dragged = page.drag !== null && page.drag.painter === this && page.drag.moved;
        if (page.drag !== null && page.drag.painter === this) endDrag();
        if ((dragged || this.inside(info)) && this.o.cbAUp && !this.disabled()) this.call(this.o.cbAUp);
        this.render();
        afterActions(this.view);
        return 1;
    };

    // The notify of a painter instance, called through the view's
    // SVG_Notify and SVG_broadcastEvent.
    P.notify = function (message, info) {
        try {
            switch (message) {
            case MSG_DRAW: this.draw(); return 0;
            case MSG_PAGE_SHOWN:
                if (this.o.cbAGain && !this.disabled()) this.call(this.o.cbAGain);
                return 0;
            case MSG_PAGE_LEFT:
                if (this.o.cbALost && !this.disabled()) this.call(this.o.cbALost);
                return 0;
            case MSG_PRESS: return this.press(info);
            case MSG_RELEASE: return this.release(info);
            default: return 0;
            }
        } catch (e) {
            report('painter ' + this.oId, e);
            return 0;
        }
    };

    function makePainter(o) {
        var p = new Painter(o || {});
        p.notify = p.notify.bind(p);
        if (o && typeof o.initDDL === 'function') p.call(o.initDDL);
        return p;
    }

    // After a press or release: what the actions changed shows at once.
    function afterActions(view) {
        repaintAll();
        if (view) view.refreshSoon();
    }

    // --- Drags ---------------------------------------------------------------------------------------------------

    function startDrag(painter, info) {
        if (!painter || !painter.view) return;
        var at = info || painter.view.lastPointer;
        if (!at) return;
        page.drag = {painter: painter, view: painter.view, x: at.x, y: at.y, baseX: painter.dragX, baseY: painter.dragY,
                     moved: false, written: {}};
        painter.dragging = true;
    }

    function dragAxis(info, base, delta, key) {
        var r = dragRange(info);
        if (r === null || r.pe === r.ps || r.ve === r.vs) return base;
        var off = Math.min(Math.max(base + delta, Math.min(r.ps, r.pe)), Math.max(r.ps, r.pe));
        var value = r.vs + (r.ve - r.vs) * (off - r.ps) / (r.pe - r.ps);
        if (isFinite(value)) {
            var text = (r.flags & 2) ? String(Math.round(value)) : W.formatG(value);
            var d = page.drag;
            if (d.written[key] !== text) {
                d.written[key] = text;
                writeSource(info.destType, info.destName, text);
            }
        }
        return off;
    }

    function moveDrag(info) {
        var d = page.drag;
        if (d === null || !info) return;
        var p = d.painter;
        d.moved = true;
        if (p.o.dragX) p.dragX = dragAxis(p.o.dragX, d.baseX, Math.round(info.x - d.x), 'x');
        if (p.o.dragY) p.dragY = dragAxis(p.o.dragY, d.baseY, Math.round(info.y - d.y), 'y');
        p.render();
    }

    function endDrag() {
        var d = page.drag;
        page.drag = null;
        if (d !== null) d.painter.dragging = false;
    }

    // --- Keypad ---------------------------------------------------------------------------------------------------

    // The value editor over the page: the keypad of a text field or a list
    // cell. Enter (or OK) writes the text to the field's source.
    function openKeypad(painter) {
        closeKeypad();
        var src = painter.esrc || painter.psrc;
        if (!src || !painter.view || !painter.view.frame) return;
        // A list edits its chosen line and writes the whole text back.
        var list = painter.ptId === P_FILEVIEWER;
        if (list && painter.chosen < 0) return;
        var whole = readSource(src.type, src.name);
        var separator = /\u00a2/.test(whole) ? '\u00a2' : '\n';
        var frame = painter.view.frame;
        var host = document.body;
        var rect = frame.iframe.getBoundingClientRect();
        var b = painter.box();
        var box = document.createElement('div');
        box.id = 'TX_Keypad';
        box.className = 'TXKeypad';
        box.style.cssText = 'position:absolute;z-index:1000;background:#e0e0e0;border:1px solid #404040;padding:4px;' +
            'font:14px sans-serif;left:' + Math.round(rect.left + window.pageXOffset + b.x) + 'px;top:' +
            Math.round(rect.top + window.pageYOffset + b.y + b.h) + 'px';
        var input = document.createElement('input');
        input.id = 'TX_KeypadInput';
        input.type = painter.o && (src.type === T_PWPPO || src.type === T_PWCO) ? 'password' : 'text';
        input.value = list ? (painter.lines()[painter.chosen] || '') : whole;
        var ok = document.createElement('button');
        ok.id = 'TX_KeypadOK';
        ok.textContent = 'OK';
        var cancel = document.createElement('button');
        cancel.id = 'TX_KeypadCancel';
        cancel.textContent = 'Esc';
        box.appendChild(input);
        box.appendChild(ok);
        box.appendChild(cancel);
        host.appendChild(box);
        var view = painter.view;
        var commit = function () {
            var value = input.value;
            var min = painter.tcrMin ? readSource(painter.tcrMin.type, painter.tcrMin.name) : '';
            var max = painter.tcrMax ? readSource(painter.tcrMax.type, painter.tcrMax.name) : '';
            // A number outside the field's limits is not written.
            if (W.isNumber(value) && ((W.isNumber(min) && +value < +min) || (W.isNumber(max) && +value > +max))) {
                input.select();
                return;
            }
            closeKeypad();
            if (list) {
                var lines = readSource(src.type, src.name).split(separator);
                for (var i = 0, row = 0; i < lines.length; i++) {
                    if (lines[i].substring(0, 4) === '#sp;') continue;
                    if (row++ === painter.chosen) {
                        lines[i] = value;
                        break;
                    }
                }
                value = lines.join(separator);
            }
            within(view, 'keypad', function () { writeSource(src.type, src.name, value); });
            afterActions(view);
        };
        ok.onclick = commit;
        cancel.onclick = closeKeypad;
        input.onkeydown = function (e) {
            if (e.key === 'Enter') commit();
            else if (e.key === 'Escape') closeKeypad();
        };
        page.keypad = box;
        input.focus();
        input.select();
    }

    function closeKeypad() {
        if (page.keypad !== null && page.keypad.parentNode) page.keypad.parentNode.removeChild(page.keypad);
        page.keypad = null;
    }

    // --- Views -------------------------------------------------------------------------------------------------------

    function period() {
        var p = W.toInt32(cfg.Period);
        return p >= 1 && p <= 59999 ? p : 1000;
    }

    function View(inst, frame) {
        this.inst = inst;
        this.frame = frame;
        this.win = null;
        this.doc = null;
        this.wanted = Object.create(null);
        this.names = null;
        this.ready = false;
        this.shown = false;
        this.busy = false;
        this.timer = null;
        this.soon = null;
        this.paintTimer = null;
        this.destroyed = false;
        this.surface = false;
        this.counters = null;
        this.refreshes = 0;
        this.failures = 0;
        this.pressedPainter = null;
        this.lastPointer = null;
        this.applying = false;
        this.deltas = 0;
        this.deltaFailures = 0;
    }

    var V = View.prototype;

    V.painters = function () {
        try {
            var a = this.getArr ? this.getArr() : null;
            return Array.isArray(a) ? a : [];
        } catch (e) {
            return [];
        }
    };

    V.nameList = function () {
        if (this.names === null) {
            var list = [];
            for (var n in this.wanted) list.push(n);
            if (this.surface) list.push(SURFACE_COUNTER, SURFACE_RELOAD, SURFACE_SELECTED);
            this.names = list;
        }
        return this.names;
    };

    V.repaint = function () {
        if (this.destroyed || !this.doRepaint) return;
        page.painting++;
        try {
            within(this, 'repaint ' + this.name, this.doRepaint);
        } finally {
            page.painting--;
        }
    };

    // Repaints from many writes in one turn come as one.
    V.repaintSoon = function () {
        if (this.paintTimer !== null || this.destroyed) return;
        var self = this;
        this.paintTimer = setTimeout(function () {
            self.paintTimer = null;
            self.repaint();
        }, 0);
    };

    V.send = function (fn) {
        if (!this.destroyed && fn) within(this, 'view ' + this.name, fn);
    };

    V.schedule = function (delay) {
        if (this.destroyed) return;
        var self = this;
        clearTimeout(this.timer);
        this.timer = setTimeout(function () { self.refresh(); }, delay);
    };

    // One early refresh for names met while drawing, or after a write.
    V.refreshSoon = function () {
        if (this.soon !== null || this.destroyed || !this.registered) return;
        var self = this;
        this.soon = setTimeout(function () {
            self.soon = null;
            if (self.busy) self.again = true;
            else self.refresh();
        }, 20);
    };

    // The answer's text: UTF-8 when the server says so or when it reads as
    // such; else the server sent its 8-bit code page.
    function decodeAnswer(response, bytes) {
        var type = response.headers.get('Content-Type') || '';
        if (/charset=utf-?8/i.test(type)) return new TextDecoder('utf-8').decode(bytes);
        try {
            return new TextDecoder('utf-8', {fatal: true}).decode(bytes);
        } catch (e) {
            return new TextDecoder('windows-1252').decode(bytes);
        }
    }

    // One VUZReadValues request with every PPO of the view, then a repaint;
    // an error keeps the last values and tries again a period later.
    V.refresh = function () {
        if (this.destroyed) return;
        if (this.busy) {
            this.again = true;
            return;
        }
        clearTimeout(this.timer);
        clearTimeout(this.soon);
        this.soon = null;
        // A closed dialog asks for nothing until it opens.
        if (this.frame && this.frame.locked && !this.frame.open) {
            this.schedule(period());
            return;
        }
        var names = this.nameList().slice();
        var self = this;
        if (names.length === 0) {
            this.onValues();
            this.schedule(period());
            return;
        }
        this.busy = true;
        this.again = false;
        var sent = now();
        var controller = typeof AbortController === 'function' ? new AbortController() : null;
        var watchdog = setTimeout(function () { if (controller) controller.abort(); }, Math.max(5000, 2 * period()));
        fetch(cgiBase() + 'cgi-bin/VUZReadValues.exe', {
            method: 'POST', body: W.vuzRequest(names, this.name), cache: 'no-store',
            headers: {'Content-Type': 'text/xml; charset=utf-8'}, signal: controller ? controller.signal : undefined
        }).then(function (r) {
            if (!r.ok) throw new Error('HTTP ' + r.status);
            return r.arrayBuffer().then(function (bytes) { return decodeAnswer(r, bytes); });
        }).then(function (body) {
            var applyStart = now();
            self.answerMs = applyStart - sent;
            var values = W.vuzParse(names, body);
            if (values === null) throw new Error('answer does not match the request');
            for (var n in values) {
                var stamp = page.writeStamp[n];
                if (stamp !== undefined && stamp >= sent) continue; // a write of ours is newer
                setRaw(n, values[n]);
            }
            self.failures = 0;
            serverAnswered();
            self.refreshes++;
            // A fault of ours in applying them is no server failure.
            try {
                self.onValues(values);
            } catch (e) {
                report('values of ' + self.name, e);
            }
            self.lastRefreshMs = now() - sent;
            self.applyMs = now() - applyStart;
        }).catch(function (e) {
            self.failures++;
            serverFailed(e);
        }).then(function () {
            clearTimeout(watchdog);
            self.busy = false;
            if (self.destroyed) return;
            if (self.again) self.refresh();
            else self.schedule(period());
        });
    };

    V.onValues = function (values) {
        if (this.destroyed) return;
        var firstTime = !this.ready;
        this.ready = true;
        this.repaint();
        if (firstTime && !this.shown && !(this.frame && this.frame.locked && !this.frame.open)) this.gainFocus();
        if (values && this.surface) this.checkSurface(values);
        if (this.frame && this.frame.host) {
            this.frame.host.setAttribute('data-tx-refreshes', String(this.refreshes));
            this.frame.host.setAttribute('data-tx-state', 'ready');
        }
    };

    V.gainFocus = function () {
        this.shown = true;
        this.send(this.doGain);
        this.repaint();
    };

    V.lostFocus = function () {
        if (!this.shown) return;
        this.shown = false;
        this.send(this.doLost);
    };

    V.destroy = function () {
        this.destroyed = true;
        clearTimeout(this.timer);
        clearTimeout(this.soon);
        clearTimeout(this.paintTimer);
        if (page.drag !== null && page.drag.view === this) endDrag();
        delete page.views[this.inst];
    };

    // --- The editor surface: delta files and full reloads ---

    V.checkSurface = function (values) {
        var modified = values[SURFACE_COUNTER], reload = values[SURFACE_RELOAD];
        if (modified === undefined || reload === undefined) return;
        var selected = values[SURFACE_SELECTED];
        if (selected !== undefined && selected !== this.editSelected && page.edit === null) {
            this.editSelected = selected;
            showSelection(this);
        }
        if (this.counters === null) {
            // Every rebuild rewrites the surface view, so this one is at
            // least as new as the counters when it was asked for: known
            // when this client asked for it again (reloadSurface), else
            // the view of the page's first load, which one rebuild may have
            // passed: that rebuild's delta, applied once (again, when the
            // view already held it).
            var base = this.frame ? this.frame.surfaceBase : null;
            if (this.frame) this.frame.surfaceBase = null;
            if (!base) {
                this.showCounters(modified, reload);
                if (this.applying) return;
                var view = this;
                this.applying = true;
                this.applyDelta().then(afterRebuild, function (e) {
                    debug('no delta to start from', e);
                }).then(function () {
                    view.applying = false;
                });
                return;
            }
            this.showCounters(base.modified, base.reload);
        }
        if (reload !== this.counters.reload) {
            reloadSurface(this, modified, reload);
            return;
        }
        if (this.applying) return;
        // The delta files hold the last rebuild alone: rebuilds this view
        // missed (a slow or sleeping window) are only in the whole view,
        // fetched once the editor has been quiet for a refresh (within a
        // burst of commands it would be passed at once).
        if (this.unsure || missedRebuilds(this.counters.modified, modified)) {
            if (this.missedAt === modified) reloadSurface(this, modified, reload);
            else this.missedAt = modified;
            return;
        }
        this.missedAt = null;
        if (modified !== this.counters.modified) {
            var target = modified;
            var self = this;
            this.applying = true;
            this.applyDelta().then(function () {
                return readSurfaceCounter();
            }).then(function (now) {
                // The count read again after the delta came: unchanged, the
                // delta files were that rebuild's; moved on, a rebuild
                // replaced them (or one of the two) on the way, so the one
                // this view was after may be lost and the whole view comes
                // again once the editor is quiet.
                self.unsure = now === null || +now !== +target;
                self.showCounters(target, self.counters.reload);
                self.deltaFailures = 0;
                afterRebuild();
            }).catch(function (e) {
                // A delta that does not come is tried again at the next
                // refresh; after three failures the whole surface comes again.
                debug('delta failed', e);
                if (++self.deltaFailures >= 3) {
                    self.deltaFailures = 0;
                    reloadSurface(self, target, self.counters.reload);
                }
            }).then(function () {
                self.applying = false;
            });
        }
    };

    // The editor's counts this surface shows (the host's data-tx-modified).
    V.showCounters = function (modified, reload) {
        this.counters = {modified: modified, reload: reload};
        if (this.frame && this.frame.host) this.frame.host.setAttribute('data-tx-modified', String(modified));
    };

    // A count the one delta the editor keeps cannot bring: more than one
    // rebuild on, or back (the editor started again).
    function missedRebuilds(had, now) {
        return +now !== +had && +now !== +had + 1;
    }

    // The editor's rebuild count now; null when it cannot be read.
    function readSurfaceCounter() {
        return fetch(cgiBase() + 'cgi-bin/readVal.exe?' + encodeURIComponent(SURFACE_COUNTER), {cache: 'no-store'})
            .then(function (r) { return r.ok ? r.text() : null; })
            .then(function (text) { return text === null || text.trim() === '' ? null : text.trim(); },
                  function () { return null; });
    }

    // The whole surface view again, from the server: it is as new as the
    // counters read now, or newer.
    function reloadSurface(view, modified, reload) {
        view.unsure = false;
        var frame = view.frame;
        if (!frame) return;
        frame.surfaceBase = {modified: modified, reload: reload};
        loadIntoFrame(frame, frame.name);
        setTimeout(afterRebuild, 0);
    }

    // The surface is rewritten by every rebuild under the same name: a
    // copy a cache kept would be an older surface.
    function isSurfaceName(name) {
        return cfg.EditorSurface === true || /(^|\/)loadCatalogP?$/i.test(baseName(name));
    }

    function pastCaches(url) {
        return url + (url.indexOf('?') >= 0 ? '&' : '?') + 't=' + Date.now();
    }

    // A new object's group goes where the table order puts it: before the
    // first group of a higher index (or before the script).
    function groupAfter(root, index) {
        for (var e = root.firstElementChild; e !== null; e = e.nextElementSibling) {
            if (e.localName === 'script') return e;
            var m = /^tx_obj_(\d+)$/.exec(e.getAttribute('id') || '');
            if (m !== null && +m[1] > index) return e;
        }
        return null;
    }

    V.applyDelta = function () {
        var self = this;
        var folder = this.url.replace(/[^\/]*$/, '');
        var get = function (name) {
            return fetch(folder + name + '?t=' + Date.now(), {cache: 'no-store'}).then(function (r) {
                if (!r.ok) throw new Error('HTTP ' + r.status + ' for ' + name);
                return r.text();
            });
        };
        return Promise.all([get('delta_vad.svg'), get('deltajs_vad.svg')]).then(function (files) {
            if (self.destroyed) return;
            var delta = new DOMParser().parseFromString(files[0], 'image/svg+xml');
            if (delta.getElementsByTagName('parsererror').length > 0) throw new Error('delta SVG does not parse');
            var doc = self.doc, root = doc.documentElement;
            var kids = delta.documentElement.childNodes;
            for (var i = 0; i < kids.length; i++) {
                var g = kids[i];
                if (g.nodeType !== 1 || g.localName !== 'g' || !/^tx_obj_\d+$/.test(g.getAttribute('id') || '')) continue;
                var copy = doc.importNode(g, true);
                var old = doc.getElementById(g.getAttribute('id'));
                if (old !== null) old.parentNode.replaceChild(copy, old);
                else root.insertBefore(copy, groupAfter(root, +g.getAttribute('id').substring(7)));
            }
            var arr = self.painters();
            var length = arr.length;
            (0, self.win.eval)(files[1]);
            var fresh = arr.splice(length, arr.length - length);
            for (var k = 0; k < fresh.length; k++) {
                var p = fresh[k];
                p.view = self;
                var at = -1;
                for (var j = 0; j < arr.length; j++) if (arr[j].oId === p.oId) at = j;
                if (at >= 0) arr[at] = p;
                else arr.push(p);
            }
            arr.sort(function (a, b) { return a.oId - b.oId; });
            self.repaint();
            showSelection(self);
            self.deltas++;
            if (self.frame && self.frame.host) self.frame.host.setAttribute('data-tx-deltas', String(self.deltas));
        });
    };

    // --- Frames ---------------------------------------------------------------------------------------------------

    function hostOf(selector) {
        try {
            return document.querySelector(selector);
        } catch (e) {
            return null;
        }
    }

    function frameOf(selector) {
        var f = page.frames[selector];
        if (f === undefined) {
            f = {selector: selector, host: hostOf(selector), iframe: null, inst: null, name: '', view: null,
                 locked: false, open: false};
            page.frames[selector] = f;
        }
        if (f.host === null) f.host = hostOf(selector);
        return f;
    }

    function baseName(name) {
        return String(name).replace(/\.vad$/i, '').replace(/_vad\.svgz?$/i, '');
    }

    // A file of the project as the page's own scripts are named: on the
    // archive target through its reader.
    function fileUrl(name) {
        return W.toInt32(cfg.TargetTypeNr) === 110 ? 'archivereader?' + name : name;
    }

    function viewUrl(name) {
        return fileUrl(/_vad\.svgz?$/i.test(name) ? name : baseName(name) + '_vad.svg');
    }

    function showMessage(frame, text) {
        var host = frame.host;
        if (!host) return;
        var box = host.querySelector('.TXViewError');
        if (box === null) {
            box = document.createElement('div');
            box.className = 'TXViewError';
            box.style.cssText = 'font:16px sans-serif;color:#800000;background:#fff8f0;border:1px solid #c08080;' +
                'padding:12px;margin:8px;max-width:640px';
            host.appendChild(box);
        }
        box.textContent = text;
        host.setAttribute('data-tx-state', 'error');
    }

    function loadIntoFrame(frame, name) {
        if (!frame.host) return;
        var old = frame.view;
        if (old !== null) {
            old.lostFocus();
            old.destroy();
        }
        if (frame.iframe !== null && frame.iframe.parentNode) frame.iframe.parentNode.removeChild(frame.iframe);
        var err = frame.host.querySelector('.TXViewError');
        if (err !== null) err.parentNode.removeChild(err);
        frame.view = null;
        frame.name = name;
        var inst = 'inst' + page.nextInstance++;
        frame.inst = inst;
        var iframe = document.createElement('iframe');
        iframe.setAttribute('scrolling', 'no');
        iframe.setAttribute('frameborder', '0');
        iframe.className = 'TXFrame';
        iframe.style.cssText = 'border:0;margin:0;padding:0;display:block';
        iframe.width = String(cfg.Width > 0 ? cfg.Width : 800);
        iframe.height = String(cfg.Height > 0 ? cfg.Height : 480);
        frame.iframe = iframe;
        var url = viewUrl(name);
        var pending = new View(inst, frame);
        pending.url = url;
        pending.name = baseName(name).replace(/^.*\//, '');
        page.views[inst] = pending;
        frame.host.setAttribute('data-tx-view', pending.name);
        frame.host.setAttribute('data-tx-inst', inst);
        frame.host.setAttribute('data-tx-state', 'loading');
        frame.host.setAttribute('data-tx-refreshes', '0');
        iframe.addEventListener('load', function () {
            setTimeout(function () {
                if (frame.inst !== inst || pending.registered) return;
                // Not one of our views: the server had none, or it broke
                // before it registered.
                iframe.style.display = 'none';
                pending.destroy();
                fetch(url, {method: 'HEAD', cache: 'no-store'}).then(function (r) {
                    return r.ok ? 'did not start' : 'is not there (HTTP ' + r.status + ')';
                }).catch(function () {
                    return 'could not be reached';
                }).then(function (why) {
                    if (frame.inst === inst) showMessage(frame, 'The view "' + pending.name + '" ' + why + '.');
                });
            }, 0);
        });
        iframe.src = (isSurfaceName(name) ? pastCaches(url) : url) + '#' + inst;
        frame.host.appendChild(iframe);
        if (frame.locked) placeDialog(frame);
    }

    // The first page, a jump or a dialog: what the runtime does when a page
    // is requested by name.
    function requestPicture(fromView, name) {
        name = String(name).trim();
        if (name === '') return;
        var target = fromView && fromView.frame ? fromView.frame : mainFrame();
        if (target === null) return;
        if (target.locked && target !== mainFrame()) {
            // A jump from a dialog goes to the page below it.
            closeDialog();
            target = mainFrame();
            if (target === null) return;
        }
        if (name === '@RELOAD' || name === '@FULLRELOAD') {
            closeDialog();
            loadIntoFrame(target, target.name);
            return;
        }
        var box = baseName(cfg.MsgBox || '');
        if (box !== '' && baseName(name).toLowerCase() === box.toLowerCase()) {
            openMsgBox();
            return;
        }
        if (/^(keypad|alphapad)$/i.test(baseName(name))) {
            // The keypad over the page, for the field pressed last.
            if (page.lastEdit !== null && page.lastEdit.view !== null && !page.lastEdit.view.destroyed)
                openKeypad(page.lastEdit);
            return;
        }
        var number = /^\s*[+-]?\d+\s*$/.test(name) ? parseInt(name, 10) : null;
        if (number !== null && document.title) name = document.title + (number === -1 ? '' : String(number));
        closeDialog();
        LoadView(target.selector, name);
    }

    function mainFrame() {
        var first = null;
        for (var s in page.frames) {
            var f = page.frames[s];
            if (f.locked) continue;
            if (f.name !== '' && first === null) first = f;
            if (s === '#TX_View_001') return f;
        }
        return first;
    }

    function msgBoxFrame() {
        for (var s in page.frames) if (page.frames[s].locked) return page.frames[s];
        return null;
    }

    // A locked frame is a dialog: above the page when open, out of the
    // page's flow when closed.
    function placeDialog(frame) {
        var host = frame.host;
        if (!host) return;
        host.style.position = 'absolute';
        var main = mainFrame();
        var left = 0, top = 0;
        if (main && main.iframe && frame.iframe) {
            var mw = +main.iframe.width || 0, mh = +main.iframe.height || 0;
            left = Math.max(0, Math.round((mw - (+frame.iframe.width || 0)) / 2));
            top = Math.max(0, Math.round((mh - (+frame.iframe.height || 0)) / 2));
            var r = main.host ? main.host.getBoundingClientRect() : null;
            if (r) {
                left += Math.round(r.left + window.pageXOffset);
                top += Math.round(r.top + window.pageYOffset);
            }
        }
        host.style.left = left + 'px';
        host.style.top = top + 'px';
        host.style.zIndex = frame.open ? '100' : '-1';
        host.style.visibility = frame.open ? 'visible' : 'hidden';
        host.setAttribute('data-tx-open', frame.open ? '1' : '0');
    }

    function openMsgBox() {
        var frame = msgBoxFrame();
        // Without its view the box could not be closed again: the page stays
        // usable instead.
        if (frame === null || !frame.host || frame.open || frame.view === null || !frame.view.registered) return;
        frame.open = true;
        page.dialog = frame;
        page.containers['LV_MBox.visible'] = '1';
        var shield = document.getElementById('TX_Shield');
        if (shield === null) {
            shield = document.createElement('div');
            shield.id = 'TX_Shield';
            shield.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:99;background:rgba(0,0,0,0.1)';
            document.body.appendChild(shield);
        }
        placeDialog(frame);
        if (frame.view && frame.view.registered) {
            frame.view.gainFocus();
            frame.view.refreshSoon();
        }
    }

    function closeDialog() {
        closeKeypad();
        var frame = page.dialog;
        if (frame === null) return;
        page.dialog = null;
        frame.open = false;
        page.containers['LV_MBox.visible'] = '0';
        var shield = document.getElementById('TX_Shield');
        if (shield !== null) shield.parentNode.removeChild(shield);
        if (frame.view) frame.view.lostFocus();
        placeDialog(frame);
        repaintAll();
    }

    // Server faults: after as many failed requests in a row as the page
    // allows (CGIFAILNBR_UNTILWARN), the message box says so; the page keeps
    // its last values meanwhile.
    function serverFailed(e) {
        page.failures++;
        document.documentElement.setAttribute('data-tx-online', '0');
        debug('refresh failed', e);
        var limit = W.toInt32(cfg.cgiFail);
        if (limit > 0 && page.failures >= limit && !page.warned) {
            page.warned = true;
            page.containers['LV_MBox.message'] = 'No connection to the server';
            page.containers.MessageBoxCO = 'No connection to the server';
            page.containers.MSGBOX_NR = '1';
            openMsgBox();
        }
    }

    function serverAnswered() {
        page.failures = 0;
        document.documentElement.setAttribute('data-tx-online', '1');
        if (page.warned) {
            page.warned = false;
            page.containers.MSGBOX_NR = '0';
            page.containers['LV_MBox.message'] = '';
            var wait = W.toInt32(cfg.WARNDISPLAYTIME_UNTILCLEARMSGBOX);
            setTimeout(function () { if (page.dialog === msgBoxFrame() && !page.warned) closeDialog(); }, Math.max(wait, 0));
        }
    }

    // --- The editor surface: selecting, moving, resizing and placing by the mouse ---
    //
    // The surface's overlay holds one invisible button per object of the
    // edited page (a press writes its number to WREL.selectObj) and the
    // gallery one button per kind (a release writes the kind's page to
    // WREL.addPainter). A drag from an overlay button moves the object, a
    // drag from its lower right corner resizes it, and a drag from a gallery
    // button drops a new object where it is released on the page: each as
    // the editor's commands expect a drag, announced by WREL.selectDragMode,
    // the new place through WREL.obj.rect.*, and ended by "0", after which
    // the editor rebuilds the surface once and the delta shows the result.

    var EDIT_CORNER = 10; // px inside the lower right corner that resize

    // What the painter's actions of the callback would write, without
    // writing anything.
    function probeWrites(painter, fn) {
        if (!painter || typeof fn !== 'function') return [];
        page.probe = [];
        try {
            painter.call(fn);
            return page.probe;
        } finally {
            page.probe = null;
        }
    }

    function writtenTo(writes, name) {
        for (var i = 0; i < writes.length; i++) if (writes[i].name === name) return writes[i].value;
        return null;
    }

    function editCommand(name, value) { queueWrite('WREL.' + name, String(value)); }

    // Runs what waited for the surface to show the editor's last rebuild.
    function afterRebuild() {
        var waiting = page.afterRebuild;
        page.afterRebuild = [];
        for (var i = 0; i < waiting.length; i++) waiting[i]();
    }

    function editOutline(view, box, cls) {
        var doc = view.doc;
        var old = doc.getElementById(cls);
        if (old !== null) old.parentNode.removeChild(old);
        if (box === null) return;
        var g = el(doc, 'g', {id: cls, 'pointer-events': 'none'}, doc.documentElement);
        el(doc, 'rect', {x: box.x - 1, y: box.y - 1, width: Math.max(box.w + 2, 1), height: Math.max(box.h + 2, 1),
                         fill: 'none', stroke: 'rgb(0, 96, 255)', 'stroke-width': 1, 'stroke-dasharray': '4 2'}, g);
        if (cls === 'txe-selection')
            el(doc, 'rect', {x: box.x + box.w - 6, y: box.y + box.h - 6, width: 7, height: 7,
                             fill: 'rgb(0, 96, 255)', 'class': 'txe-handle'}, g);
    }

    // The selection's outline follows its overlay button through rebuilds.
    // The outline of the editor's selection (the page object whose number
    // WREL.selectObj holds): the box of the overlay button that selects it.
    function showSelection(view) {
        var box = null;
        var selected = view.editSelected;
        if (selected !== undefined && selected !== null && Number(selected) >= 0) {
            var arr = view.painters();
            for (var i = 0; i < arr.length && box === null; i++) {
                var p = arr[i];
                if (p.ptId === P_BUTTON && writtenTo(probeWrites(p, p.o.cbADown), 'WREL.selectObj') === String(selected))
                    box = p.box();
            }
        }
        try {
            editOutline(view, box, 'txe-selection');
        } catch (e) {
            report('selection', e);
        }
    }

    // The page part of the surface: the box of its first object, the
    // deselection background.
    function editPageBox(view) {
        var arr = view.painters();
        for (var i = 0; i < arr.length; i++) if (arr[i].oId === 0) return arr[i].box();
        return null;
    }

    function editDown(view, info) {
        var p = view.pressedPainter;
        // The overlay and the gallery are buttons; other painters' actions
        // (a field's keypad) are not asked.
        if (!p || !p.pressed || p.ptId !== P_BUTTON) return;
        var selected = writtenTo(probeWrites(p, p.o.cbADown), 'WREL.selectObj');
        if (selected !== null) {
            var b = p.box();
            var corner = info.x >= b.x + b.w - EDIT_CORNER && info.y >= b.y + b.h - EDIT_CORNER;
            page.edit = {view: view, painter: p, kind: kvantPressKind(view, b, info) || (corner ? 'dr' : 'move'),
                         box: b, x: info.x, y: info.y, moved: false};
            view.editSelected = selected;
            showSelection(view);
            return;
        }
        var item = writtenTo(probeWrites(p, p.o.cbAUp), 'WREL.addPainter');
        if (item !== null)
            page.edit = {view: view, painter: p, kind: 'add', box: p.box(), x: info.x, y: info.y, moved: false};
    }

    function editGhost(e, info) {
        var dx = Math.round(info.x - e.x), dy = Math.round(info.y - e.y), b = e.box;
        if (e.kind === 'move') return {x: b.x + dx, y: b.y + dy, w: b.w, h: b.h};
        if (e.kind === 'dr') return {x: b.x, y: b.y, w: Math.max(b.w + dx, 1), h: Math.max(b.h + dy, 1)};
        return {x: Math.round(info.x), y: Math.round(info.y), w: b.w, h: b.h};
    }

    function editMove(info) {
        var e = page.edit;
        if (e === null) return;
        if (!e.moved && Math.abs(info.x - e.x) < 3 && Math.abs(info.y - e.y) < 3) return;
        e.moved = true;
        if (!kvantGhost(e, info)) editOutline(e.view, editGhost(e, info), 'txe-ghost');
    }

    // The end of a press on the surface; true when it was an editor drag
    // (the press's own release then runs no actions).
    function editUp(info) {
        var e = page.edit;
        page.edit = null;
        if (e === null) return false;
        editOutline(e.view, null, 'txe-ghost');
        if (!e.moved) return false;
        var to = editGhost(e, info);
        if (kvantUp(e, info, to)) {
            // A block moved with its wires, or a wire drawn.
        } else if (e.kind === 'move') {
            editCommand('selectDragMode', 'move');
            editCommand('obj.rect.x', to.x);
            editCommand('obj.rect.y', to.y);
            editCommand('selectDragMode', '0');
        } else if (e.kind === 'dr') {
            editCommand('selectDragMode', 'dr');
            editCommand('obj.rect.dr.x', to.x + to.w);
            editCommand('obj.rect.dr.y', to.y + to.h);
            editCommand('selectDragMode', '0');
        } else {
            var pageBox = editPageBox(e.view);
            var inside = pageBox !== null && to.x >= pageBox.x && to.y >= pageBox.y &&
                to.x < pageBox.x + pageBox.w && to.y < pageBox.y + pageBox.h;
            if (inside) {
                // The kind's own actions add it (and select it); once the
                // surface shows it, it goes where it was dropped. Each
                // rebuild replaces the delta files of the one before, so
                // the second waits until the first is shown.
                e.painter.call(e.painter.o.cbAUp);
                page.afterWrites.push(function () {
                    page.afterRebuild.push(function () {
                        editCommand('selectDragMode', 'move');
                        editCommand('obj.rect.x', to.x);
                        editCommand('obj.rect.y', to.y);
                        editCommand('selectDragMode', '0');
                    });
                });
            }
        }
        e.painter.pressed = false;
        e.painter.render();
        afterActions(e.view);
        return true;
    }

    // --- The editor surface: KVANT blocks and wires ---
    //
    // On the KVANT surface (the function-plan editor) a block is dragged as
    // the editor wants a block dragged, announced by WREL.dragActive, so
    // that its wires follow it; a block keeps its size (the wires' points
    // are fixed places in it). A drag from the block's output (its right
    // edge) draws a wire: WREL.makeConnection 1 when it starts, the drop
    // point through WREL.connection_x/_y and WREL.makeConnection 0 when it
    // ends, and the editor wires the input of the block dropped on.

    var KVANT_OUTPUT = 16;                          // px at a block's right edge that start a wire
    var KVANT_OUT_X = 70, KVANT_OUT_Y = 16;         // the output point in a block
    var KVANT_DROP_X = 80, KVANT_DROP_Y = 20;       // the editor adds these to the point written

    function isKvant(view) { return /(^|\/)loadCatalogP$/i.test(view.name || ''); }

    // The drag a press on a block's overlay button starts on the KVANT
    // surface ('wire' or 'move'); null elsewhere.
    function kvantPressKind(view, box, info) {
        if (!isKvant(view)) return null;
        return info.x >= box.x + box.w - KVANT_OUTPUT ? 'wire' : 'move';
    }

    // The dashed wire from the output to the pointer; false when the drag
    // draws none.
    function kvantGhost(e, info) {
        if (e.kind !== 'wire' || !isKvant(e.view)) return false;
        if (!e.announced) {
            e.announced = true;
            editCommand('makeConnection', 1);
        }
        var doc = e.view.doc;
        var old = doc.getElementById('txe-ghost');
        if (old !== null) old.parentNode.removeChild(old);
        var g = el(doc, 'g', {id: 'txe-ghost', 'pointer-events': 'none'}, doc.documentElement);
        el(doc, 'line', {x1: e.box.x + KVANT_OUT_X, y1: e.box.y + KVANT_OUT_Y, x2: info.x, y2: info.y,
                         stroke: 'rgb(0, 96, 255)', 'stroke-width': 2, 'stroke-dasharray': '5 3',
                         'class': 'txe-wire'}, g);
        return true;
    }

    // The end of a KVANT drag; false when it was none.
    function kvantUp(e, info, to) {
        if (!isKvant(e.view)) return false;
        if (e.kind === 'wire') {
            editCommand('connection_x', Math.round(info.x) - KVANT_DROP_X);
            editCommand('connection_y', Math.round(info.y) - KVANT_DROP_Y);
            editCommand('makeConnection', 0);
            return true;
        }
        if (e.kind !== 'move') return false;
        // Only blocks are dragged: the editor says whether the object the
        // press selected is one once that selection has reached it.
        var move = function () {
            fetch(cgiBase() + 'cgi-bin/readVal.exe?' + encodeURIComponent('WREL.inhibitDragMode'), {cache: 'no-store'})
                .then(function (r) { return r.ok ? r.text() : ''; })
                .then(function (inhibit) {
                    if (inhibit.trim() === '1') return;
                    editCommand('dragActive', 1);
                    editCommand('obj.rect.x', to.x);
                    editCommand('obj.rect.y', to.y);
                    editCommand('dragActive', 0);
                }).catch(function (err) { report('block move', err); });
        };
        if (page.writes.length === 0) move();
        else page.afterWrites.push(move);
        return true;
    }

    // --- Pointer input ---

    function pointIn(view, e) {
        try {
            var svg = view.doc.documentElement;
            var m = svg.getScreenCTM();
            if (m === null) return {x: e.clientX, y: e.clientY};
            var pt = svg.createSVGPoint();
            pt.x = e.clientX;
            pt.y = e.clientY;
            var p = pt.matrixTransform(m.inverse());
            return {x: p.x, y: p.y, button: e.button};
        } catch (err) {
            return {x: e.clientX, y: e.clientY, button: e.button};
        }
    }

    function listen(view) {
        var doc = view.doc;
        var down = function (e) {
            if (e.button !== undefined && e.button !== 0) return;
            var info = pointIn(view, e);
            view.lastPointer = info;
            view.pressedPainter = null;
            view.send(function () { view.notify(MSG_PRESS, info); });
            if (view.surface) view.send(function () { editDown(view, info); });
            if ((page.drag !== null && page.drag.view === view) || (page.edit !== null && page.edit.view === view)) {
                try {
                    doc.documentElement.setPointerCapture(e.pointerId);
                } catch (err) {
                    // Without capture a drag ends at the frame's edge.
                }
            }
            if (e.cancelable) e.preventDefault();
        };
        var up = function (e) {
            var info = pointIn(view, e);
            view.lastPointer = info;
            if (page.edit !== null && page.edit.view === view) {
                var edited = false;
                view.send(function () { edited = editUp(info); });
                if (edited) {
                    view.pressedPainter = null;
                    return;
                }
            }
            view.send(function () { view.notify(MSG_RELEASE, info); });
            var pressed = view.pressedPainter;
            view.pressedPainter = null;
            // A release outside every painter still ends the press.
            if (pressed !== null && pressed.pressed) pressed.release(info);
            if (page.drag !== null && page.drag.view === view) endDrag();
        };
        var move = function (e) {
            if (page.edit !== null && page.edit.view === view) {
                var at = pointIn(view, e);
                view.send(function () { editMove(at); });
                return;
            }
            if (page.drag === null || page.drag.view !== view) return;
            var info = pointIn(view, e);
            view.lastPointer = info;
            view.send(function () { moveDrag(info); });
        };
        doc.addEventListener('pointerdown', down);
        doc.addEventListener('pointerup', up);
        doc.addEventListener('pointermove', move);
        doc.addEventListener('pointercancel', up);
    }

    // --- The calls of the views ---------------------------------------------------------------------------------------

    function registerSVG(inst, win, doc, element, notify, repaint, gain, lost, getArr, ppos, name, width, height) {
        var view = page.views[inst];
        if (view === undefined || view.destroyed) {
            // A view this page did not load (opened in a frame of its own):
            // it runs all the same.
            view = new View(inst, null);
            view.name = name;
            view.url = win.location.pathname;
            page.views[inst] = view;
        }
        var t0 = now();
        view.win = win;
        view.doc = doc;
        view.root = element;
        view.notify = notify;
        view.doRepaint = repaint;
        view.doGain = gain;
        view.doLost = lost;
        view.getArr = getArr;
        view.name = String(name);
        view.width = num(width, 0);
        view.height = num(height, 0);
        view.registered = true;
        if (Array.isArray(ppos)) for (var i = 0; i < ppos.length; i++) if (ppos[i]) view.wanted[String(ppos[i])] = true;
        view.names = null;
        view.surface = cfg.EditorSurface === true || /(^|\/)loadCatalogP?$/i.test(view.name);
        var painters = view.painters();
        for (var k = 0; k < painters.length; k++) if (painters[k] instanceof Painter) painters[k].view = view;
        var frame = view.frame;
        if (frame !== null && frame.iframe !== null) {
            if (view.width > 0) frame.iframe.width = String(view.width);
            if (view.height > 0) frame.iframe.height = String(view.height);
            if (frame.locked) placeDialog(frame);
            frame.view = view;
        }
        listen(view);
        view.repaint();
        view.drawMs = now() - t0;
        if (frame !== null && frame.host) {
            frame.host.setAttribute('data-tx-state', 'drawn');
            frame.host.setAttribute('data-tx-draw-ms', String(Math.round(view.drawMs)));
        }
        view.refresh();
    }

    function destorySVG(inst) {
        var view = page.views[inst];
        if (view !== undefined && view.registered) view.destroy();
    }

    function onSvgWindowError(message, source, line) {
        report('view script' + (source ? ' ' + String(source).replace(/^.*\//, '') : '') + (line ? ':' + line : ''),
               message);
        return true;
    }

    // --- Travenix --------------------------------------------------------------------------------------------------------

    function Init(options) {
        if (!W) {
            if (window.console) console.error('Travenix: hmi_worker.js is not loaded');
            return;
        }
        if (options && typeof options === 'object') for (var k in options) cfg[k] = options[k];
        cfg.Width = W.toInt32(cfg.Width);
        cfg.Height = W.toInt32(cfg.Height);
        cfg.DebugLevel = W.toInt32(cfg.DebugLevel);
        var init = cfg.ContainerInitVar;
        if (init && typeof init === 'object') {
            for (var name in init) page.containers[name] = W.unescapeLiteral(String(init[name]));
        }
        // HTML tags (source type 2): the static tags, then the language's.
        loadTags(cfg.staticCSV);
        loadTags(cfg.languageCSV);
        // The TCR records of the project's PPOs: formats, units and scaling.
        if (cfg.PPOInitFile && /\.tcr$/i.test(cfg.PPOInitFile)) {
            fetch(fileUrl(cfg.PPOInitFile), {cache: 'no-store'}).then(function (r) { return r.ok ? r.text() : null; }).then(function (t) {
                if (t === null) return;
                page.tcr = W.tcrParse(t);
                for (var n in page.raw) setRaw(n, page.raw[n]);
                repaintAll();
            }).catch(function () {});
        }
        document.documentElement.setAttribute('data-tx-online', '1');
        noIcon();
    }

    // A tag file: one "key;text" a line.
    function loadTags(url) {
        if (!url) return;
        fetch(fileUrl(url), {cache: 'no-store'}).then(function (r) { return r.ok ? r.text() : ''; }).then(function (t) {
            t.split(/\r?\n/).forEach(function (line) {
                var at = line.indexOf(';');
                if (at > 0) page.tags[line.substring(0, at)] = line.substring(at + 1);
            });
            repaintAll();
        }).catch(function () {});
    }

    // The page has no icon of its own: none is asked for (the server would
    // answer 404).
    function noIcon() {
        if (!document.head || document.querySelector('link[rel~="icon"]')) return;
        var icon = document.createElement('link');
        icon.rel = 'icon';
        icon.href = 'data:,';
        document.head.appendChild(icon);
    }
    noIcon();

    // The page's start call names the container-init variable bare: a
    // missing init script would stop the whole start, so an empty one
    // stands in.
    if (typeof window.co_itq === 'undefined') window.co_itq = {};

    function LoadView(selector, name) {
        if (name == null || String(name).trim() === '') return;
        var frame = frameOf(String(selector));
        if (!frame.host) {
            if (window.console) console.warn('Travenix: no element ' + selector);
            return;
        }
        if (!W) {
            showMessage(frame, 'The page cannot show "' + name + '": hmi_worker.js is not loaded.');
            return;
        }
        if (frame.locked && frame.view !== null) return;
        if (!frame.locked && baseName(name).toLowerCase() !== baseName(cfg.MsgBox || '').toLowerCase()) {
            page.containers['@LAST_PAGE'] = page.containers['@CURRENT_PAGE'] || '';
            page.containers['@CURRENT_PAGE'] = baseName(name) + '.vad';
        }
        loadIntoFrame(frame, String(name));
    }

    function LockInstance(selector) {
        var frame = frameOf(String(selector));
        frame.locked = true;
        placeDialog(frame);
    }

    window.Travenix = {
        Init: Init,
        LoadView: LoadView,
        LockInstance: LockInstance,
        // What a test or a curious operator can look at.
        status: function () {
            var views = [];
            for (var inst in page.views) {
                var v = page.views[inst];
                views.push({inst: inst, name: v.name, registered: !!v.registered, ready: v.ready, refreshes: v.refreshes,
                            painters: v.painters().length, drawMs: v.drawMs, lastRefreshMs: v.lastRefreshMs,
                            answerMs: v.answerMs, applyMs: v.applyMs,
                            names: v.nameList().length, frame: v.frame ? v.frame.selector : null});
            }
            return {views: views, errors: page.errors, failures: page.failures,
                    dialogOpen: page.dialog !== null, writesPending: page.writes.length};
        },
        readContainer: function (name) { return readSource(T_CO, name); },
        closeDialog: closeDialog
    };

    window._TXIntern = {
        VIEW_GAIN_FOCUS: MSG_PAGE_SHOWN,
        VIEW_LOST_FOCUS: MSG_PAGE_LEFT,
        DRAW_OBJECT: MSG_DRAW,
        INFO_T_TEQINDEX: T_TEQINDEX,
        InfoType: InfoType,
        DragInfoType: DragInfoType,
        registerSVG: registerSVG,
        destorySVG: destorySVG,
        mP: makePainter,
        CMP: function (op, a, b) { return W.compare(Number(op), a, b); },
        RW_readSource: readSource,
        RW_readSource_parseInt: readInt,
        RW_writeSource: writeSource,
        ACT_executeAction: executeAction,
        ACT_executeOperation: executeOperation,
        startDrag: function (painter) { if (painter instanceof Painter) startDrag(painter, null); },
        noop: function () {},
        onSvgWindowError: onSvgWindowError
    };
})();

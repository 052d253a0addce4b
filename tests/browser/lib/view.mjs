// What a test reads from a view's DOM: a painter's group in the view's own
// coordinates (whatever zoom the library applies to the frame), the
// colours of what it drew, its texts and whether it is shown.

// Runs in the view's frame: painter i's group, its box converted from
// client to view coordinates, the fills and strokes of its drawn elements,
// its text and whether it is shown.
function readGroup(i) {
    const g = document.getElementById(`tx_obj_${i}`);
    if (!g) return null;
    const svg = document.documentElement;
    const toView = svg.getScreenCTM() ? svg.getScreenCTM().inverse() : new DOMMatrix();
    const r = g.getBoundingClientRect();
    const a = new DOMPoint(r.left, r.top).matrixTransform(toView);
    const b = new DOMPoint(r.right, r.bottom).matrixTransform(toView);
    const fills = new Set();
    const strokes = new Set();
    const strokeWidths = new Set();
    const fonts = new Set();
    let drawn = 0;
    for (const e of g.querySelectorAll('rect,ellipse,circle,polygon,polyline,line,path,text,image,foreignObject')) {
        const s = getComputedStyle(e);
        if (s.visibility === 'hidden' || s.display === 'none') continue;
        ++drawn;
        if (s.fill && s.fill !== 'none') fills.add(s.fill);
        if (s.stroke && s.stroke !== 'none') {
            strokes.add(s.stroke);
            strokeWidths.add(s.strokeWidth);
        }
        if (e.tagName === 'text' && e.textContent.trim() !== '') fonts.add(`${s.fontFamily} ${s.fontSize}`);
    }
    let shown = true;
    for (let e = g; e && e.nodeType === 1; e = e.parentNode) {
        const s = getComputedStyle(e);
        if (s.visibility === 'hidden' || s.display === 'none' || s.opacity === '0') shown = false;
    }
    // Texts drawn as SVG text or as HTML inside a foreign object, and the
    // values of input fields.
    let text = g.textContent;
    for (const input of g.querySelectorAll('input,textarea,select')) text += input.value;
    return {
        x: a.x, y: a.y, width: b.x - a.x, height: b.y - a.y,
        fills: [...fills], strokes: [...strokes], strokeWidths: [...strokeWidths], fonts: [...fonts], drawn, shown, text,
        elements: g.querySelectorAll('*').length,
    };
}

export function group(frame, index) {
    return frame.evaluate(readGroup, index);
}

// The texts of the groups (for a quick look at many at once).
export async function text(frame, index) {
    const g = await group(frame, index);
    return g ? g.text : null;
}

// A problem report of a box against the expected one, each edge within tol
// pixels; '' when it fits.
export function boxMismatch(got, want, tol) {
    if (!got) return 'no group';
    const edges = [
        ['left', got.x, want.x],
        ['top', got.y, want.y],
        ['right', got.x + got.width, want.x + want.width],
        ['bottom', got.y + got.height, want.y + want.height],
    ];
    const off = edges.filter(([, g, w]) => Math.abs(g - w) > tol).map(([n, g, w]) => `${n} ${g.toFixed(1)} not ${w}`);
    return off.join(', ');
}

// The tool colours: each stands out from the cards it is drawn on in both palettes, and every
// two stay apart for people with each kind of colour blindness.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const tools = JSON.parse(readFileSync(new URL('../../ui/src/model/tools.json', import.meta.url), 'utf8'));

const CARDS = { light: '#ffffff', dark: '#1a2332' };

const channel = (hex, i) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16) / 255;
const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const linearRgb = (hex) => [0, 1, 2].map((i) => linear(channel(hex, i)));
const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

function contrast(a, b) {
    const [hi, lo] = [luminance(linearRgb(a)), luminance(linearRgb(b))].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
}

// Simulations of full dichromacy in linear RGB (Machado, Oliveira and Fernandes, 2009).
const VISIONS = {
    typical: null,
    protanopia: [
        [0.152286, 1.052583, -0.204868],
        [0.114503, 0.786281, 0.099216],
        [-0.003882, -0.048116, 1.051998],
    ],
    deuteranopia: [
        [0.367322, 0.860646, -0.227968],
        [0.280085, 0.672501, 0.047413],
        [-0.01182, 0.04294, 0.968881],
    ],
    tritanopia: [
        [1.255528, -0.076749, -0.178779],
        [-0.078411, 0.930809, 0.147602],
        [0.004733, 0.691367, 0.3039],
    ],
};

function seen(rgb, matrix) {
    if (!matrix) return rgb;
    return matrix.map((row) => Math.min(1, Math.max(0, row[0] * rgb[0] + row[1] * rgb[1] + row[2] * rgb[2])));
}

// CIE L*a*b* under D65.
function lab([r, g, b]) {
    const x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : ((24389 / 27) * t + 16) / 116);
    return [116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))];
}

const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

test('the measures themselves: known contrasts, and an orange and a green alike without red cones', () => {
    assert.equal(contrast('#000000', '#ffffff'), 21);
    assert.equal(contrast('#777777', '#777777'), 1);
    const pair = ['#D97757', '#2A9D6F'].map((hex) => linearRgb(hex));
    assert.ok(distance(lab(pair[0]), lab(pair[1])) > 50);
    const apart = distance(...pair.map((rgb) => lab(seen(rgb, VISIONS.protanopia))));
    assert.ok(apart > 8 && apart < 9, apart);
});

// A fork reads its parent's logs in the same form and shares its colour; every other tool has
// a colour of its own.
const palette = tools.filter((tool) => !tool.forkOf);

test('a fork shares the colour of the tool it forks, and no other tool shares one', () => {
    for (const tool of tools.filter((t) => t.forkOf)) {
        const parent = palette.find((t) => t.id === tool.forkOf);
        assert.ok(parent, `${tool.id} forks ${tool.forkOf}, which is no tool of its own`);
        assert.equal(tool.color, parent.color, tool.id);
    }
    assert.equal(new Set(palette.map((t) => t.color)).size, palette.length);
});

test('six colours at most, each at least 3:1 against the cards of both palettes', () => {
    assert.ok(palette.length <= 6, `${palette.length} colours`);
    for (const { id, color } of palette) {
        for (const [palette, card] of Object.entries(CARDS)) {
            const ratio = contrast(color, card);
            assert.ok(ratio >= 3, `${id} ${color} on the ${palette} card: ${ratio.toFixed(2)}:1`);
        }
    }
});

test('every two tool colours differ by at least 20 (CIE76) in every kind of vision', () => {
    for (const [vision, matrix] of Object.entries(VISIONS)) {
        for (let i = 0; i < palette.length; i++) {
            for (let j = i + 1; j < palette.length; j++) {
                const a = lab(seen(linearRgb(palette[i].color), matrix));
                const b = lab(seen(linearRgb(palette[j].color), matrix));
                const apart = distance(a, b);
                assert.ok(apart >= 20, `${palette[i].id} and ${palette[j].id} under ${vision}: ${apart.toFixed(1)}`);
            }
        }
    }
});

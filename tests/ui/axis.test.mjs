import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';

const { niceTicks, thinLabels, tooltipPosition, quietPill, bands, plotArea, valueToY } = await import(src('model/axis.js'));

test('value ticks start at 0, are round and about five', () => {
    const table = [
        [10, [0, 2.5, 5, 7.5, 10]],
        [9.3, [0, 2.5, 5, 7.5, 10]],
        [41.07, [0, 20, 40, 60]],
        [3.2, [0, 1, 2, 3, 4]],
        [0.5, [0, 0.2, 0.4, 0.6]],
        [0.07, [0, 0.02, 0.04, 0.06, 0.08]],
        [120, [0, 50, 100, 150]],
        [0, [0, 0.25, 0.5, 0.75, 1]],
    ];
    for (const [max, ticks] of table) assert.deepEqual(niceTicks(max), ticks, `max ${max}`);
    for (const max of [0.013, 1.7, 23, 777, 12345.6]) {
        const ticks = niceTicks(max);
        assert.ok(ticks.length >= 4 && ticks.length <= 6, `${max}: ${ticks}`);
        assert.ok(ticks[ticks.length - 1] >= max && ticks[ticks.length - 2] < max, `${max}: ${ticks}`);
    }
});

test('bands leave a tenth free on each side', () => {
    const plot = plotArea(448);
    assert.deepEqual([plot.left, plot.right, plot.top, plot.bottom], [48, 440, 8, 230]);
    const [first, second] = bands(4, plot);
    assert.deepEqual(first, { start: 48, size: 98, centre: 97, barStart: 48 + 9.8, barWidth: 98 * 0.8 });
    assert.equal(second.start, 146);
    assert.equal(valueToY(5, 10, plot), 119);
});

test('labels thin out, keeping first and last moved inside', () => {
    const plot = { left: 48, right: 448 };
    const items = (n, width, blank = []) =>
        Array.from({ length: n }, (_, i) => ({ centre: 48 + (400 / n) * (i + 0.5), width, text: blank.includes(i) ? '' : 'x' }));
    // Wide labels: every other one fits; the ends are pulled inside the plot.
    const wide = thinLabels(items(10, 60), plot);
    assert.deepEqual(wide.map((l) => l.index), [0, 2, 4, 6, 9]);
    assert.equal(wide[0].x, 78);
    assert.equal(wide[4].x, 418);
    // Narrow labels all fit.
    assert.deepEqual(thinLabels(items(10, 20), plot).map((l) => l.index), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    // 30 labels, 33 wide, 13.3 apart: every third keeps the 5-pixel gap.
    const dense = thinLabels(items(30, 33), plot).map((l) => l.index);
    assert.equal(dense[0], 0);
    assert.equal(dense[dense.length - 1], 29);
    for (let i = 1; i < dense.length; i++) assert.ok(dense[i] - dense[i - 1] >= 3);
    // Blank labels (quiet-gap slots) never show, not even at the ends.
    assert.deepEqual(thinLabels(items(3, 20, [0, 2]), plot).map((l) => l.index), [1]);
    assert.deepEqual(thinLabels([], plot), []);
});

test('tooltip sits right of the band centre unless it would run past the plot', () => {
    const plot = { left: 48, right: 440 };
    const table = [
        [200, 120, 190],
        [400, 120, 280],
        [60, 120, 50],
        [50, 120, 48],
        [100, 500, 48],
    ];
    for (const [centre, boxWidth, left] of table) {
        assert.deepEqual(tooltipPosition({ centre, boxWidth, plot }), { left, top: -10 }, `centre ${centre}`);
    }
});

test('quiet pill geometry', () => {
    const pill = quietPill(12, 100, 230);
    assert.equal(pill.label, '12 quiet days');
    assert.deepEqual(pill.rect, { x: 100 - (13 * 5.6 + 16) / 2, y: 194, width: 13 * 5.6 + 16, height: 17, radius: 8.5 });
    assert.equal(pill.labelY, 206);
    assert.equal(pill.ellipsisY, 224);
});

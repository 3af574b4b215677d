// Each view in the light and the dark palette, kept as artifacts to look at, with the palette
// tokens that decide their look checked on the live page.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { expectations } from './fixture.mjs';
import { ARTIFACTS, missingPrerequisite, saveScreenshot, setUpWorld } from './harness.mjs';

const skip = missingPrerequisite();

const PALETTES = {
    light: { bg: 'rgb(238, 242, 247)', card: 'rgb(255, 255, 255)', text: 'rgb(26, 29, 33)', muted: 'rgb(107, 114, 128)' },
    dark: { bg: 'rgb(15, 23, 36)', card: 'rgb(26, 35, 50)', text: 'rgb(229, 233, 239)', muted: 'rgb(136, 146, 164)' },
};

const styleOf = (page, selector, properties) =>
    page.locator(selector).first().evaluate((element, names) => {
        const style = getComputedStyle(element);
        return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n)]));
    }, properties);

describe('screenshots', { skip: skip ?? false }, () => {
    let world;
    let want;

    before(async () => {
        world = await setUpWorld();
        want = expectations(world.cal);
        await world.zelk.waitForLine((l) => l === `title ${want.today}`, 'the first title');
    });

    after(async () => {
        await world?.tearDown();
    });

    for (const scheme of ['light', 'dark']) {
        const palette = PALETTES[scheme];

        test(`popover, ${scheme}`, async () => {
            const page = await world.open('popover', { colorScheme: scheme });
            await page.locator('.status-text', { hasText: 'Updated' }).waitFor();
            assert.deepEqual(await styleOf(page, 'body', ['color', 'background-color', 'font-size']), {
                color: palette.text,
                'background-color': 'rgba(0, 0, 0, 0)',
                'font-size': '13px',
            });
            assert.deepEqual(await styleOf(page, '.popover', ['background-color', 'border-top-left-radius', 'height']), {
                'background-color': palette.bg,
                'border-top-left-radius': '18px',
                height: '384px',
            });
            assert.deepEqual(await styleOf(page, '.pop-card', ['background-color', 'border-top-left-radius']), {
                'background-color': palette.card,
                'border-top-left-radius': '14px',
            });
            assert.equal((await styleOf(page, '.pop-hero .label', ['color'])).color, palette.muted);
            // The popover window is see-through outside the rounded frame.
            await saveScreenshot(page, `popover-${scheme}`, { omitBackground: true });
            await page.context().close();
        });

        test(`dashboard, ${scheme}`, async () => {
            const page = await world.open('dashboard', { colorScheme: scheme });
            await page.locator('.range-summary', { hasText: want.range30 }).waitFor();
            await page.locator('.gap-pill').first().waitFor();
            assert.deepEqual(await styleOf(page, '.dashboard', ['background-color', 'color']), {
                'background-color': palette.bg,
                color: palette.text,
            });
            assert.deepEqual(await styleOf(page, '.chart-box', ['background-color', 'border-top-left-radius']), {
                'background-color': palette.card,
                'border-top-left-radius': '14px',
            });
            assert.equal((await styleOf(page, '.range-summary', ['color'])).color, palette.muted);
            await saveScreenshot(page, `dashboard-${scheme}`);
            await page.evaluate(() => document.querySelector('.settings-anchor').scrollIntoView());
            await saveScreenshot(page, `dashboard-settings-${scheme}`);
            await page.context().close();
        });
    }

    test('no script errors on the pages', () => {
        assert.deepEqual(world.pageErrors, [], `screenshots in ${ARTIFACTS}`);
    });
});

// The Cursor service's origin; the build may replace it to match the native side's constant.
/* global __ZELK_CURSOR_ORIGIN__ */
export const cursorOrigin =
    typeof __ZELK_CURSOR_ORIGIN__ !== 'undefined' ? __ZELK_CURSOR_ORIGIN__ : 'https://cursor.com';

export const cursorDomain = new URL(cursorOrigin).host;

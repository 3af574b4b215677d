import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';

const { addsByChooser, folderProblemText, foundTools, leftOutAfter, logFolderSections, readLogFolders, typedFolder } = await import(
    src('model/log_folders.js')
);

test('the native list is checked and turned into one section per tool', () => {
    const folders = readLogFolders({
        codex: [
            { path: '/h/.codex/sessions', label: '~/.codex/sessions', state: 'found', files: 1, added: false },
            { path: '/h/.codex/archived_sessions', label: '~/.codex/archived_sessions', state: 'missing', files: 0, added: false },
        ],
        claude: [
            { path: '/h/.claude/projects', label: '~/.claude/projects', state: 'found', files: 12, added: false },
            { path: '/h/.config/claude/projects', label: '~/.config/claude/projects', state: 'found', files: 0, added: false },
            { path: '/mnt/old', state: 'unreadable', files: 0, added: true },
            { path: '/mnt/new', label: '/mnt/new', state: 'pending', files: null, added: true },
            { path: 7 },
            { path: '/odd', state: 'exploded', files: -1, added: 'yes' },
        ],
        nosuchtool: [{ path: '/g', state: 'found' }],
    });
    assert.deepEqual(logFolderSections(folders), [
        {
            tool: 'claude',
            label: 'Claude Code',
            leftOut: false,
            rows: [
                { key: '/h/.claude/projects', label: '~/.claude/projects', path: '/h/.claude/projects', status: 'Found, 12 log files', absent: false, removable: false },
                { key: '/h/.config/claude/projects', label: '~/.config/claude/projects', path: '/h/.config/claude/projects', status: 'Found, no log files', absent: false, removable: false },
                { key: '/mnt/old', label: '/mnt/old', path: '/mnt/old', status: "Found, but Zelk can't read it", absent: true, removable: true },
                { key: '/mnt/new', label: '/mnt/new', path: '/mnt/new', status: 'Not read yet', absent: false, removable: true },
                { key: '/odd', label: '/odd', path: '/odd', status: 'Not read yet', absent: false, removable: false },
            ],
        },
        {
            tool: 'codex',
            label: 'Codex',
            leftOut: false,
            rows: [
                { key: '/h/.codex/sessions', label: '~/.codex/sessions', path: '/h/.codex/sessions', status: 'Found, 1 log file', absent: false, removable: false },
                { key: '/h/.codex/archived_sessions', label: '~/.codex/archived_sessions', path: '/h/.codex/archived_sessions', status: 'Not found', absent: true, removable: false },
            ],
        },
    ]);
    assert.deepEqual([...foundTools(folders)], ['claude', 'codex']);
    assert.deepEqual([...foundTools(readLogFolders({ codex: [{ path: '/x', state: 'missing' }] }))], []);
    assert.deepEqual(readLogFolders(null), {});
    assert.deepEqual(logFolderSections({}), []);
});

test('a tool left out says so, and switching one keeps the others as they are', () => {
    const folders = readLogFolders({
        claude: [{ path: '/h/.claude/projects', label: '~/.claude/projects', state: 'found', files: 2, added: false }],
        codex: [{ path: '/h/.codex/sessions', label: '~/.codex/sessions', state: 'off', files: null, added: false }],
        gemini: [
            { path: '/h/.gemini/tmp', label: '~/.gemini/tmp', state: 'off', files: null, added: false },
            { path: '/h/.qwen/tmp', label: '~/.qwen/tmp', state: 'off', files: null, added: false },
        ],
    });
    const sections = logFolderSections(folders);
    assert.deepEqual(sections.map((s) => [s.tool, s.leftOut]), [['claude', false], ['codex', true], ['gemini', true]]);
    assert.equal(sections[2].rows[0].status, 'Not read: left out');
    const cases = [
        ['claude', false, ['claude', 'codex', 'gemini']],
        ['codex', true, ['gemini']],
        ['gemini', true, ['codex']],
        ['gemini', false, ['codex', 'gemini']],
    ];
    for (const [tool, counted, expected] of cases) assert.deepEqual(leftOutAfter(folders, tool, counted), expected, `${tool} ${counted}`);
});

test('desktops choose a folder, a browser types it', () => {
    const cases = [
        ['macos', true],
        ['linux', true],
        ['browser', false],
        [null, false],
    ];
    for (const [platform, chooser] of cases) assert.equal(addsByChooser(platform), chooser, String(platform));

    const typed = [
        ['  /mnt/old logs/ ', { path: '/mnt/old logs/' }],
        ['~', { path: '~' }],
        ['~/backup', { path: '~/backup' }],
        ['', { problem: "Type the folder's path first." }],
        [undefined, { problem: "Type the folder's path first." }],
        ['backup', { problem: 'Type the whole path, starting with / or ~.' }],
        ['~other/x', { problem: 'Type the whole path, starting with / or ~.' }],
    ];
    for (const [text, expected] of typed) assert.deepEqual(typedFolder(text), expected, String(text));
});

test('a refused change reads without the command name', () => {
    assert.equal(folderProblemText(new Error('log_folder_add: cannot add /x: there is no folder there')), 'cannot add /x: there is no folder there');
    assert.equal(folderProblemText('choose_folder: this desktop has no folder chooser'), 'this desktop has no folder chooser');
    assert.equal(folderProblemText(new Error('offline')), 'offline');
});

import js from '@eslint/js';
import globals from 'globals';
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The page's folders import one way, top to bottom:
//   app/                              the frame and MainView: the only importer of the screens,
//                                     where the clinical record's store is chosen
//   clients/ workspace/ recording/ clinical-record/   the screens and the record's feature
//                                     folder: no other screen, never the controller
//   controller/                       state and commits: the domain and the bottom, never a view
//   ui/                               shared view parts: nothing but the bottom folders
//   host-access/ scenarios/ composer/ telemetry/   the bottom: none of each other, and of the
//                                     domain only its records and interfaces
//   domain/                           record types, the done rule, the operations, the stores'
//                                     interfaces: imports no other folder
const screens = ['clients', 'workspace', 'recording', 'clinical-record'];
const bottom = ['host-access', 'scenarios', 'composer', 'telemetry'];
const folder = (name) => `./page/${name}`;
const zone = (target, from, message, except) => ({
  target: folder(target),
  from: from.map(folder),
  message,
  ...(except ? { except } : {}),
});
// What the bottom folders may take from the domain: the records and the interfaces they serve.
const domainContracts = [
  './records.ts',
  './trial-records.ts',
  './trial-store.ts',
  './goal-mastery.ts',
  './trial-rules.ts',
];
const pageZones = [
  ...screens.map((screen) =>
    zone(
      screen,
      [...screens.filter((other) => other !== screen), 'controller', 'app'],
      'A screen imports no other screen, the controller or the composition.',
    ),
  ),
  zone('controller', [...screens, 'app', 'ui'], 'The controller imports no view.'),
  zone(
    'ui',
    [...screens, 'controller', 'app', 'domain'],
    'Shared view parts import only the bottom.',
  ),
  zone(
    'domain',
    [...screens, 'controller', 'app', 'ui', ...bottom],
    'The domain imports no other folder.',
  ),
  ...bottom.map((name) =>
    zone(
      name,
      [...screens, 'controller', 'app', 'ui', ...bottom.filter((other) => other !== name)],
      'The bottom folders import nothing above them, nor each other.',
    ),
  ),
  ...bottom.map((name) =>
    zone(
      name,
      ['domain'],
      'The bottom folders take only the records and interfaces of the domain.',
      domainContracts,
    ),
  ),
];

export default tseslint.config(
  { ignores: ['dist', 'build', 'build-*', 'node_modules', 'public'] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx,js,mjs}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
    },
  },
  {
    files: ['page/**/*.{ts,tsx}'],
    plugins: { import: importPlugin },
    settings: { 'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } } },
    rules: {
      'import/no-restricted-paths': ['error', { zones: pageZones }],
      'import/no-cycle': 'error',
    },
  },
  {
    // Only the host access layer touches the bridge object, local storage and file paths.
    files: ['page/**/*.{ts,tsx}'],
    ignores: ['page/host-access/**', 'page/main.tsx', 'page/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-globals': ['error', 'localStorage'],
      'no-restricted-properties': [
        'error',
        { object: 'window', property: 'localStorage' },
        { object: 'window', property: '__OMBREVO_HOST__' },
      ],
    },
  },
);

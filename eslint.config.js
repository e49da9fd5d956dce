import js from '@eslint/js';
import globals from 'globals';
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The page's folders import one way, top to bottom:
//   app/                              the frame and MainView: the only importer of the screens
//   clients/ workspace/ recording/    the screens: no other screen, never the controller
//   controller/                       state and commits: the domain and the bottom, never a screen
//   domain/ ui/                       record types, the done rule, the operations, shared parts
//   host-access/ scenarios/ composer/ telemetry/   the bottom: nothing above them
const screens = ['clients', 'workspace', 'recording'];
const bottom = ['host-access', 'scenarios', 'composer', 'telemetry'];
const folder = (name) => `./page/${name}`;
const zone = (target, from, message) => ({
  target: folder(target),
  from: from.map(folder),
  message,
});
const pageZones = [
  ...screens.map((screen) =>
    zone(
      screen,
      [...screens.filter((other) => other !== screen), 'controller', 'app'],
      'A screen imports no other screen, the controller or the composition.',
    ),
  ),
  zone('controller', [...screens, 'app', 'ui'], 'The controller imports no view.'),
  ...['domain', 'ui'].map((name) =>
    zone(name, [...screens, 'controller', 'app'], 'The domain imports nothing above it.'),
  ),
  ...bottom.map((name) =>
    zone(
      name,
      [...screens, 'controller', 'app', 'domain', 'ui'],
      'The bottom folders import nothing above them.',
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
    rules: { 'import/no-restricted-paths': ['error', { zones: pageZones }] },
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

import { describe, expect, it } from 'vitest';
import type { DesktopPatientProgress } from '../host-access/app-state';
import { scenarioCatalog } from '../scenarios/scenario-catalog';
import {
  ageGroupOptions,
  cardMedia,
  difficultyOptions,
  doneScenarioIds,
  initialFilters,
  libraryCounts,
  progressByScenario,
  settingOptions,
  showingLine,
  speakerOptions,
  thumbnailLocation,
  visibleScenarios,
  type LibraryQuery,
} from './library';

const record = (levelId: number, fields: Partial<DesktopPatientProgress> = {}) => ({
  patientId: 'p1',
  levelId,
  completed: false,
  ...fields,
});

const progress: DesktopPatientProgress[] = [
  record(1, { completed: true }),
  record(2, { recordingPath: '/m/rec.webm' }),
  record(3, { compositePath: '/m/combo.webm' }),
  record(4, { recordingPath: '', compositePath: null }),
  record(999, { completed: true }),
  { ...record(5, { completed: true }), patientId: 'p2' },
];

describe('done rule and counts', () => {
  it('counts a record done when completed or when it names a recording or combined video', () => {
    const done = doneScenarioIds(progress, 'p1');
    expect([...done].sort((a, b) => a - b)).toEqual([1, 2, 3, 999]);
    // A done number outside the catalog still lowers the to-do count.
    expect(libraryCounts(done, scenarioCatalog.length)).toEqual({ doneCount: 4, toDoCount: 96 });
    expect(doneScenarioIds(progress, null).size).toBe(0);
  });

  it('keeps the first record of a scenario for its card', () => {
    const twice = [record(7, { compositePath: '/a' }), record(7, { compositePath: '/b' })];
    expect(progressByScenario(twice, 'p1').get(7)?.compositePath).toBe('/a');
    expect(progressByScenario(twice, null).size).toBe(0);
  });
});

describe('visibleScenarios', () => {
  const none = new Set<number>();
  const query = (change: Partial<LibraryQuery>): LibraryQuery => ({
    statusTab: 'todo',
    searchText: '',
    filters: initialFilters,
    sortOrder: 'video',
    ...change,
  });
  const ids = (change: Partial<LibraryQuery>, done: Set<number> = none) =>
    visibleScenarios(scenarioCatalog, done, query(change)).map((scenario) => scenario.id);
  const classroom = scenarioCatalog.filter((s) => s.setting === 'Classroom').map((s) => s.id);
  const childPeer = scenarioCatalog.filter((s) => s.speakerType === 'Child Peer').map((s) => s.id);

  it.each<[string, Partial<LibraryQuery>, number[]]>([
    ['search trimmed and lower-cased', { searchText: '  classroom ' }, classroom],
    ['search by speaker type', { searchText: 'child peer' }, childPeer],
    ['search across title and prompt', { searchText: 'ice cream order what flavor' }, [1]],
    ['search in notes', { searchText: 'SMALL GIFT' }, [3]],
    ['difficulty filter', { filters: { ...initialFilters, difficulty: '3' } }, [31, 68]],
    [
      'filters that match nothing',
      { filters: { ...initialFilters, setting: 'Classroom', speaker: 'classroom' } },
      [],
    ],
  ])('%s', (_name, change, expected) => {
    expect(ids(change)).toEqual(expected);
  });

  it('splits the catalog by tab', () => {
    const done = new Set([3, 1, 200]);
    expect(ids({ statusTab: 'done' }, done)).toEqual([1, 3]);
    expect(ids({ statusTab: 'todo' }, done)).toHaveLength(98);
  });

  it('sorts by title with the locale collation, equal titles in number order', () => {
    const sorted = visibleScenarios(scenarioCatalog, none, query({ sortOrder: 'title' }));
    const titles = sorted.map((s) => s.title);
    expect(titles).toEqual([...titles].sort((a, b) => a.localeCompare(b)));
    const pairs = (title: string) => sorted.filter((s) => s.title === title).map((s) => s.id);
    expect(pairs('Are You Okay')).toEqual([47, 83]);
    expect(pairs("What's Your Name")).toEqual([37, 64]);
    expect(ids({})).toEqual(scenarioCatalog.map((s) => s.id));
  });
});

describe('option lists and texts', () => {
  it('lists catalog values in first-appearance order after "All", difficulties fixed', () => {
    const labels = (options: { label: string }[]) => options.map((o) => o.label);
    expect(labels(speakerOptions)).toEqual(['All speakers', 'Adult', 'Child Peer', 'Teen Peer']);
    expect(labels(settingOptions)).toEqual([
      'All settings',
      'Restaurant',
      'Community Events',
      'Classroom',
      'Playground',
      'Community - Library',
      'Medical',
      'Community - General',
      'Sports & Activities',
      'Community - Transit',
      'Store & Errands',
    ]);
    expect(labels(ageGroupOptions)).toEqual([
      'All age groups',
      'All Ages',
      'Young Child',
      'Child',
      'Teen',
    ]);
    expect(difficultyOptions.map((o) => o.value)).toEqual(['All', '1', '2', '3']);
  });

  it.each<['todo' | 'done', number, number, string]>([
    ['todo', 100, 100, 'Showing 100 of 100 not-done videos'],
    ['todo', 0, 97, 'Showing 0 of 97 not-done videos'],
    ['done', 2, 3, 'Showing 2 of 3 completed videos'],
  ])('showingLine(%s, %i, %i)', (tab, visible, total, text) => {
    expect(showingLine(tab, visible, total)).toBe(text);
  });
});

describe('card media', () => {
  it('loads the thumbnail through the host folder, or by its bare name without one', () => {
    const scenario = scenarioCatalog[6];
    expect(thumbnailLocation(scenario, null)).toBe('level7.png');
    expect(
      thumbnailLocation(scenario, { scenariosDir: '/s', thumbnailsDir: '/t/', patientsDir: '/p' }),
    ).toBe('/t/level7.png');
  });

  it.each<[string, DesktopPatientProgress | undefined, ReturnType<typeof cardMedia>]>([
    [
      'no record',
      undefined,
      { completed: false, compositeVideoSrc: null, compositePosterSrc: null },
    ],
    [
      'saved video and poster',
      record(1, { completed: true, compositePath: '/v.webm', compositePosterPath: '/p.png' }),
      { completed: true, compositeVideoSrc: '/v.webm', compositePosterSrc: '/p.png' },
    ],
    [
      'empty paths',
      record(1, { completed: true, compositePath: '', compositePosterPath: '' }),
      { completed: true, compositeVideoSrc: null, compositePosterSrc: null },
    ],
  ])('%s', (_name, given, expected) => {
    expect(cardMedia(given)).toEqual(expected);
  });
});

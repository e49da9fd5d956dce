import type { AssetPaths, DesktopPatientProgress } from '../host-access/app-state';
import { joinPath, toMediaUrl } from '../host-access/paths';
import { clientProgress } from '../domain/client-progress';
import { isProgressDone } from '../domain/done-rule';
import type { GoalStates } from '../domain/trial-records';
import {
  ageGroupChoices,
  settingChoices,
  speakerChoices,
  type Scenario,
} from '../scenarios/scenario-catalog';

export const ALL = 'All';

export type LibraryFilters = {
  speaker: string;
  setting: string;
  ageGroup: string;
  difficulty: string;
};

export const initialFilters: LibraryFilters = Object.freeze({
  speaker: ALL,
  setting: ALL,
  ageGroup: ALL,
  difficulty: ALL,
});

export const statusTabs = ['todo', 'done'] as const;
export type StatusTab = (typeof statusTabs)[number];

export const sortOrders = ['video', 'title'] as const;
export type SortOrder = (typeof sortOrders)[number];

export type ChoiceOption = { label: string; value: string };

const choices = (allLabel: string, values: readonly (string | number)[]): ChoiceOption[] => [
  { label: allLabel, value: ALL },
  ...values.map((value) => ({ label: String(value), value: String(value) })),
];

export const speakerOptions = choices('All speakers', speakerChoices);
export const settingOptions = choices('All settings', settingChoices);
export const ageGroupOptions = choices('All age groups', ageGroupChoices);
// The difficulty list is fixed, whatever the catalog holds.
export const difficultyOptions: ChoiceOption[] = [
  { label: 'All difficulties', value: ALL },
  { label: 'Difficulty 1', value: '1' },
  { label: 'Difficulty 2', value: '2' },
  { label: 'Difficulty 3', value: '3' },
];
export const sortOptions: ChoiceOption[] = [
  { label: 'Video number', value: 'video' },
  { label: 'Title', value: 'title' },
];

/** The scenario numbers of the client's records that count as done; empty without a client. */
export function doneScenarioIds(
  progress: readonly DesktopPatientProgress[],
  patientId: string | null,
): Set<number> {
  const done = new Set<number>();
  if (patientId === null) return done;
  for (const record of clientProgress(progress, patientId)) {
    if (isProgressDone(record)) done.add(record.levelId);
  }
  return done;
}

/** The first record of the client for each scenario number. */
export function progressByScenario(
  progress: readonly DesktopPatientProgress[],
  patientId: string | null,
): Map<number, DesktopPatientProgress> {
  const byScenario = new Map<number, DesktopPatientProgress>();
  if (patientId === null) return byScenario;
  for (const record of clientProgress(progress, patientId)) {
    if (!byScenario.has(record.levelId)) byScenario.set(record.levelId, record);
  }
  return byScenario;
}

/** Done and to-do counts; a done record for a number outside the catalog still counts. */
export function libraryCounts(doneIds: ReadonlySet<number>, catalogSize: number) {
  return { doneCount: doneIds.size, toDoCount: catalogSize - doneIds.size };
}

export type LibraryQuery = {
  statusTab: StatusTab;
  searchText: string;
  filters: LibraryFilters;
  sortOrder: SortOrder;
};

const titleCollator = new Intl.Collator();

function searchableText(scenario: Scenario): string {
  return [scenario.title, scenario.prompt, scenario.setting, scenario.speakerType, scenario.notes]
    .join(' ')
    .toLowerCase();
}

const passes = (selection: string, value: string) => selection === ALL || selection === value;

/** The scenarios the library lists for a tab, search, filters and order. */
export function visibleScenarios(
  catalog: readonly Scenario[],
  doneIds: ReadonlySet<number>,
  query: LibraryQuery,
): Scenario[] {
  const needle = query.searchText.trim().toLowerCase();
  const { filters } = query;
  const kept = catalog.filter(
    (scenario) =>
      doneIds.has(scenario.id) === (query.statusTab === 'done') &&
      (needle === '' || searchableText(scenario).includes(needle)) &&
      passes(filters.speaker, scenario.speakerType) &&
      passes(filters.setting, scenario.setting) &&
      passes(filters.ageGroup, scenario.ageGroup) &&
      passes(filters.difficulty, String(scenario.difficulty)),
  );
  const byNumber = (a: Scenario, b: Scenario) => a.id - b.id;
  return kept.sort(
    query.sortOrder === 'title'
      ? (a, b) => titleCollator.compare(a.title, b.title) || byNumber(a, b)
      : byNumber,
  );
}

/** What an empty list says, and what its button clears; none when nothing narrows the list. */
export type EmptyResult = { message: string; clearLabel: string; clears: 'filters' | 'search' };

/**
 * An empty list that a filter or a search emptied says so, with a way back: filters are named
 * first (their button clears the search too); a tab that is simply empty says nothing.
 */
export function emptyResult(
  visibleCount: number,
  query: Pick<LibraryQuery, 'searchText' | 'filters'>,
): EmptyResult | null {
  if (visibleCount > 0) return null;
  const { filters } = query;
  const filtered = (Object.keys(filters) as Array<keyof LibraryFilters>).some(
    (key) => filters[key] !== ALL,
  );
  if (filtered) {
    return {
      message: 'No videos match these filters.',
      clearLabel: 'Clear filters',
      clears: 'filters',
    };
  }
  if (query.searchText.trim() !== '') {
    return {
      message: 'No videos match this search.',
      clearLabel: 'Clear search',
      clears: 'search',
    };
  }
  return null;
}

/** The line under the library's heading. */
export function showingLine(statusTab: StatusTab, visible: number, total: number): string {
  const what = statusTab === 'done' ? 'completed' : 'not-done';
  return `Showing ${visible} of ${total} ${what} videos`;
}

/** Where a card's installed thumbnail loads from: the host's file URL, or the bare file name. */
export function thumbnailLocation(
  scenario: Scenario,
  assetPaths: AssetPaths | null,
): string | null {
  if (!assetPaths) return scenario.thumbnailUrl;
  return toMediaUrl(joinPath(assetPaths.thumbnailsDir, scenario.thumbnailUrl));
}

/** What a card shows of the client's record for its scenario. */
export type CardMedia = {
  completed: boolean;
  compositeVideoSrc: string | null;
  compositePosterSrc: string | null;
};

export function cardMedia(record: DesktopPatientProgress | undefined): CardMedia {
  return {
    completed: record ? isProgressDone(record) : false,
    compositeVideoSrc: toMediaUrl(record?.compositePath),
    compositePosterSrc: toMediaUrl(record?.compositePosterPath),
  };
}

/** The library's goal filter, beside the scenario filters. */
export const goalFilters = ['all', 'in-progress', 'mastered'] as const;
export type GoalFilter = (typeof goalFilters)[number];
export const goalFilterOptions: ChoiceOption[] = [
  { label: 'All', value: 'all' },
  { label: 'In progress', value: 'in-progress' },
  { label: 'Mastered', value: 'mastered' },
];

/** The scenarios whose goal stands as the filter asks; a goal not mastered is in progress. */
export function withGoalFilter(
  scenarios: Scenario[],
  states: GoalStates,
  filter: GoalFilter,
): Scenario[] {
  if (filter === 'all') return scenarios;
  return scenarios.filter((scenario) => {
    const state = states.get(scenario.id);
    return state !== undefined && (state === 'mastered') === (filter === 'mastered');
  });
}

import definitionRows from './scenario-definitions.json';

export const speakerTypes = ['Adult', 'Child Peer', 'Teen Peer'] as const;
export type SpeakerType = (typeof speakerTypes)[number];

export const scenarioSettings = [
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
] as const;
export type ScenarioSetting = (typeof scenarioSettings)[number];

export const ageGroups = ['All Ages', 'Young Child', 'Child', 'Teen'] as const;
export type AgeGroup = (typeof ageGroups)[number];

export const difficulties = [1, 2, 3] as const;
export type Difficulty = (typeof difficulties)[number];

/** One built-in scenario as authored: its number is its identity everywhere. */
export interface ScenarioDefinition {
  id: number;
  title: string;
  prompt: string;
  speakerType: SpeakerType;
  setting: ScenarioSetting;
  difficulty: Difficulty;
  ageGroup: AgeGroup;
  notes: string;
}

/** A catalog record: the definition plus the file names of its installed video and thumbnail. */
export interface Scenario {
  id: number;
  title: string;
  prompt: string;
  setting: ScenarioSetting;
  speakerType: SpeakerType;
  difficulty: Difficulty;
  ageGroup: AgeGroup;
  notes: string;
  scenarioVideoUrl: string;
  thumbnailUrl: string;
}

function oneOf<T extends string | number>(values: readonly T[], value: unknown, what: string): T {
  const found = values.find((candidate) => candidate === value);
  if (found === undefined) throw new Error(`Unknown scenario ${what}: ${String(value)}`);
  return found;
}

// The data file is shared with the media generator, so its values are checked here rather than
// trusted: a mistyped setting would otherwise show up as an extra filter choice.
function readDefinitions(rows: readonly (typeof definitionRows)[number][]) {
  const table: Record<number, ScenarioDefinition> = {};
  for (const row of rows) {
    table[row.id] = {
      id: row.id,
      title: row.title,
      prompt: row.prompt,
      speakerType: oneOf(speakerTypes, row.speakerType, 'speaker'),
      setting: oneOf(scenarioSettings, row.setting, 'setting'),
      difficulty: oneOf(difficulties, row.difficulty, 'difficulty'),
      ageGroup: oneOf(ageGroups, row.ageGroup, 'age group'),
      notes: row.notes,
    };
  }
  return table;
}

/** The 100 scenario rows keyed by number. */
export const scenarioDefinitions: Readonly<Record<number, ScenarioDefinition>> =
  readDefinitions(definitionRows);

/** Video file name of scenario `id`, as installed in the scenarios folder. */
export function scenarioVideoFileName(id: number): string {
  return `level${id}.mp4`;
}

/** Thumbnail file name of scenario `id`, as installed in the thumbnails folder. */
export function scenarioThumbnailFileName(id: number): string {
  return `level${id}.png`;
}

/** Every scenario in ascending number; never changes while the page runs. */
export const scenarioCatalog: readonly Scenario[] = Object.values(scenarioDefinitions)
  .sort((a, b) => a.id - b.id)
  .map((definition) => ({
    id: definition.id,
    title: definition.title,
    prompt: definition.prompt,
    setting: definition.setting,
    speakerType: definition.speakerType,
    difficulty: definition.difficulty,
    ageGroup: definition.ageGroup,
    notes: definition.notes,
    scenarioVideoUrl: scenarioVideoFileName(definition.id),
    thumbnailUrl: scenarioThumbnailFileName(definition.id),
  }));

/** The first record of `catalog` with number `id`, or the catalog's first record when none has it. */
export function findScenario(id: number, catalog: readonly Scenario[] = scenarioCatalog): Scenario {
  return catalog.find((scenario) => scenario.id === id) ?? catalog[0];
}

/** The distinct values of one member, in the order of their first appearance in `catalog`. */
export function distinctInOrder<K extends 'speakerType' | 'setting' | 'ageGroup' | 'difficulty'>(
  catalog: readonly Scenario[],
  member: K,
): Scenario[K][] {
  return [...new Set(catalog.map((scenario) => scenario[member]))];
}

/** The choices of the library's filters after "All", in the order the catalog first uses them. */
export const speakerChoices = distinctInOrder(scenarioCatalog, 'speakerType');
export const settingChoices = distinctInOrder(scenarioCatalog, 'setting');
export const ageGroupChoices = distinctInOrder(scenarioCatalog, 'ageGroup');

import { describe, expect, it } from 'vitest';
import {
  ageGroupChoices,
  findScenario,
  type Scenario,
  scenarioCatalog,
  scenarioDefinitions,
  settingChoices,
  speakerChoices,
} from './scenario-catalog';

function idsWhere(pick: (scenario: Scenario) => boolean): number[] {
  return scenarioCatalog.filter(pick).map((scenario) => scenario.id);
}

function countsInOrder<K extends keyof Scenario>(member: K): [Scenario[K], number][] {
  const counts = new Map<Scenario[K], number>();
  for (const scenario of scenarioCatalog) {
    counts.set(scenario[member], (counts.get(scenario[member]) ?? 0) + 1);
  }
  return [...counts];
}

describe('scenarioCatalog', () => {
  it('holds the numbers 1 to 100 in ascending order, each under its own key', () => {
    expect(scenarioCatalog.map((scenario) => scenario.id)).toEqual(
      Array.from({ length: 100 }, (_, index) => index + 1),
    );
    for (const scenario of scenarioCatalog) {
      expect(scenarioDefinitions[scenario.id].id).toBe(scenario.id);
    }
  });

  it('keeps the members of a definition in order, then the two file names', () => {
    expect(Object.keys(scenarioDefinitions[1])).toEqual([
      'id',
      'title',
      'prompt',
      'speakerType',
      'setting',
      'difficulty',
      'ageGroup',
      'notes',
    ]);
    expect(Object.keys(scenarioCatalog[0])).toEqual([
      'id',
      'title',
      'prompt',
      'setting',
      'speakerType',
      'difficulty',
      'ageGroup',
      'notes',
      'scenarioVideoUrl',
      'thumbnailUrl',
    ]);
  });

  it.each([1, 9, 47, 83, 100])('names the files of scenario %i after its number', (id) => {
    const scenario = scenarioCatalog[id - 1];
    expect(scenario.scenarioVideoUrl).toBe(`level${id}.mp4`);
    expect(scenario.thumbnailUrl).toBe(`level${id}.png`);
  });

  it.each([
    [1, 'Ice Cream Order'],
    [20, 'Do You Need Help'],
    [24, 'Weekend Check-In'],
    [31, "Something You're Good At"],
    [37, "What's Your Name"],
    [47, 'Are You Okay'],
    [56, "How's the Family"],
    [64, "What's Your Name"],
    [83, 'Are You Okay'],
    [93, 'Painting Drawing Building'],
    [100, 'Balance Beam or Vault'],
  ])('titles scenario %i "%s"', (id, title) => {
    expect(findScenario(id).title).toBe(title);
  });

  it.each([
    [
      1,
      'Ice Cream Order',
      'What flavor can I get for you today?',
      'Adult',
      'Restaurant',
      1,
      'All Ages',
      'Ordering food',
    ],
    [
      6,
      'Play Soccer',
      'Hey do you want to play soccer with me?',
      'Child Peer',
      'Playground',
      1,
      'Young Child',
      'Peer invitation',
    ],
    [
      31,
      "Something You're Good At",
      'What is something you are really good at?',
      'Adult',
      'Classroom',
      3,
      'All Ages',
      'Open-ended, requires self-reflection',
    ],
    [
      35,
      'Teen Greeting',
      'Hows it going?',
      'Teen Peer',
      'Community - General',
      2,
      'Teen',
      'Casual teen greeting',
    ],
    [
      68,
      'Fire Truck Questions',
      'Does anyone have questions about the fire truck?',
      'Adult',
      'Community Events',
      3,
      'Young Child',
      'Group setting, harder to volunteer',
    ],
    [
      75,
      'Water at Table',
      'Places water on the table, say thank you.',
      'Adult',
      'Restaurant',
      1,
      'All Ages',
      'Saying thank you to server',
    ],
    [
      100,
      'Balance Beam or Vault',
      'Would you like to try the balance beam or the vault today?',
      'Adult',
      'Sports & Activities',
      1,
      'Young Child',
      'Simple choice, gymnastics',
    ],
  ])(
    'has row %i exactly as authored',
    (id, title, prompt, speakerType, setting, difficulty, ageGroup, notes) => {
      expect(scenarioDefinitions[id]).toEqual({
        id,
        title,
        prompt,
        speakerType,
        setting,
        difficulty,
        ageGroup,
        notes,
      });
    },
  );

  it('keeps the two "Are You Okay" rows apart, differing only in their notes', () => {
    const { id: firstId, notes: firstNotes, ...first } = scenarioCatalog[46];
    const { id: secondId, notes: secondNotes, ...second } = scenarioCatalog[82];
    expect([firstId, secondId]).toEqual([47, 83]);
    expect(first).toEqual({
      ...second,
      scenarioVideoUrl: 'level47.mp4',
      thumbnailUrl: 'level47.png',
    });
    expect(first.title).toBe('Are You Okay');
    expect(firstNotes).not.toBe(secondNotes);
  });
});

describe('categorical values', () => {
  it.each([
    [
      'speakerType',
      [
        ['Adult', 63],
        ['Child Peer', 34],
        ['Teen Peer', 3],
      ],
    ],
    [
      'setting',
      [
        ['Restaurant', 6],
        ['Community Events', 8],
        ['Classroom', 26],
        ['Playground', 15],
        ['Community - Library', 2],
        ['Medical', 3],
        ['Community - General', 23],
        ['Sports & Activities', 11],
        ['Community - Transit', 1],
        ['Store & Errands', 5],
      ],
    ],
    [
      'ageGroup',
      [
        ['All Ages', 30],
        ['Young Child', 62],
        ['Child', 6],
        ['Teen', 2],
      ],
    ],
    [
      'difficulty',
      [
        [1, 72],
        [2, 26],
        [3, 2],
      ],
    ],
  ] as const)('%s values appear in this order with these counts', (member, expected) => {
    expect(countsInOrder(member)).toEqual(expected);
  });

  it('offers the filter choices in order of first appearance', () => {
    expect(speakerChoices).toEqual(['Adult', 'Child Peer', 'Teen Peer']);
    expect(settingChoices).toEqual([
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
    expect(ageGroupChoices).toEqual(['All Ages', 'Young Child', 'Child', 'Teen']);
  });

  it.each([
    ['difficulty 3', (s: Scenario) => s.difficulty === 3, [31, 68]],
    ['speaker "Teen Peer"', (s: Scenario) => s.speakerType === 'Teen Peer', [35, 86, 92]],
    ['age group "Teen"', (s: Scenario) => s.ageGroup === 'Teen', [35, 86]],
    ['title "Are You Okay"', (s: Scenario) => s.title === 'Are You Okay', [47, 83]],
    ['title "What\'s Your Name"', (s: Scenario) => s.title === "What's Your Name", [37, 64]],
  ])('%s selects exactly these scenarios', (_name, pick, ids) => {
    expect(idsWhere(pick)).toEqual(ids);
  });
});

describe('findScenario', () => {
  it('gives the first record with a number shared by two records', () => {
    const first = { ...scenarioCatalog[1], id: 7, title: 'first' };
    const second = { ...scenarioCatalog[2], id: 7, title: 'second' };
    expect(findScenario(7, [scenarioCatalog[0], first, second]).title).toBe('first');
  });

  it.each([0, 101, -1, 1.5, Number.NaN])('falls back to scenario 1 for %s', (id) => {
    expect(findScenario(id)).toBe(scenarioCatalog[0]);
  });
});

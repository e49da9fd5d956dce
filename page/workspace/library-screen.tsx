import {
  useDeferredValue,
  useLayoutEffect,
  useMemo,
  useRef,
  type ReactNode,
  type Ref,
} from 'react';
import type { AssetPaths } from '../domain/records';
import type { PlaybackRequest } from '../domain/playback';
import { scenarioCatalog, type Scenario } from '../scenarios/scenario-catalog';
import { ClientWorkspace } from './client-workspace';
import { cardMedia, withGoalFilter } from './library';
import type { GoalStates } from '../domain/trial-records';
import { ScenarioCard } from './scenario-card';
import type { LibraryView } from './use-library-view';

export type LibraryScreenProps = {
  clientName: string;
  appVersion: string;
  view: LibraryView;
  assetPaths: AssetPaths | null;
  selectedScenarioId: number | null;
  onOpenScenario: (scenarioId: number) => void;
  onPlay: (playback: PlaybackRequest) => void;
  onRequestDelete: (scenario: Scenario) => void;
  onMainMenu: () => void;
  libraryRef?: Ref<HTMLElement>;
  onOpenReport?: () => void;
  onCloseReport?: () => void;
  report?: ReactNode;
  /** The client's goals not yet ended: the cards' "Mastered" marks and the goal filter. */
  goalStates?: GoalStates;
};

type CardActions = { open: () => void; play: () => void; remove: () => void };

/**
 * Each card's actions, the same from render to render, so that a search keystroke or a tab
 * switch re-renders only the cards that come and go. The actions call the latest handlers.
 */
function useStableCardActions(props: LibraryScreenProps): Map<number, CardActions> {
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  return useMemo(
    () =>
      new Map(
        scenarioCatalog.map((scenario) => [
          scenario.id,
          {
            open: () => latest.current.onOpenScenario(scenario.id),
            play: () => {
              const { view, onPlay } = latest.current;
              const src = cardMedia(view.clientRecords.get(scenario.id)).compositeVideoSrc;
              if (src) onPlay({ title: scenario.title, src });
            },
            remove: () => latest.current.onRequestDelete(scenario),
          },
        ]),
      ),
    [],
  );
}

/** How many cards a changed list shows in the frame that answers the change. */
export const FIRST_CARDS = 12;

/**
 * The cards to show and the list they settle on. A search keystroke, a filter or a tab that
 * widens the list to a new count answers at once with the first cards of the new list (all
 * that fits on screen); the whole list, with its heading and count, follows in a deferred
 * render, so that the frame after the change never waits for a hundred cards to be built and
 * laid out. The count line changes only with the whole list: a change that keeps it (a new
 * order) shows the whole new list at once, so that the line never stands beside a partial grid
 * it describes.
 */
function useSettlingCards(visible: Scenario[], statusTab: LibraryView['statusTab']) {
  const deferred = useDeferredValue(visible);
  const deferredTab = useDeferredValue(statusTab);
  const sameLine = deferred.length === visible.length && deferredTab === statusTab;
  // A short list (a narrowing search) is whole at once, and so is its line.
  if (deferred === visible || sameLine || visible.length <= FIRST_CARDS) {
    return { cards: visible, settled: visible, settledTab: statusTab };
  }
  return { cards: visible.slice(0, FIRST_CARDS), settled: deferred, settledTab: deferredTab };
}

/** The open client's workspace with one card per visible scenario. */
export function LibraryScreen(props: LibraryScreenProps) {
  const { view, assetPaths, selectedScenarioId } = props;
  const cardActions = useStableCardActions(props);
  const { goalStates, view: libraryView } = props;
  const goalVisible = useMemo(
    () => withGoalFilter(libraryView.visible, goalStates ?? new Map(), libraryView.goalFilter),
    [libraryView.visible, goalStates, libraryView.goalFilter],
  );
  const { cards, settled, settledTab } = useSettlingCards(goalVisible, view.statusTab);
  return (
    <ClientWorkspace
      clientName={props.clientName}
      appVersion={props.appVersion}
      statusTab={view.statusTab}
      onSelectTab={view.setStatusTab}
      toDoCount={view.toDoCount}
      doneCount={view.doneCount}
      filters={view.filters}
      onFiltersChange={view.setFilters}
      sortOrder={view.sortOrder}
      onSortOrderChange={view.setSortOrder}
      searchText={view.searchText}
      onSearchTextChange={view.setSearchText}
      visibleCount={settled.length}
      listedTab={settledTab}
      onMainMenu={props.onMainMenu}
      libraryRef={props.libraryRef}
      onOpenReport={props.onOpenReport}
      onCloseReport={props.onCloseReport}
      report={props.report}
      goalFilter={goalStates ? view.goalFilter : undefined}
      onGoalFilterChange={view.setGoalFilter}
    >
      {cards.map((scenario) => {
        const media = cardMedia(view.clientRecords.get(scenario.id));
        const actions = cardActions.get(scenario.id)!;
        return (
          <ScenarioCard
            key={scenario.id}
            scenario={scenario}
            completed={media.completed}
            assetPaths={assetPaths}
            selected={scenario.id === selectedScenarioId}
            onSelect={actions.open}
            clickableThumbnail={!media.completed}
            compositeVideoSrc={media.compositeVideoSrc}
            compositePosterSrc={media.compositePosterSrc}
            onPlayComposite={media.compositeVideoSrc ? actions.play : null}
            onDelete={media.completed ? actions.remove : null}
            mastered={goalStates?.get(scenario.id) === 'mastered'}
          />
        );
      })}
    </ClientWorkspace>
  );
}

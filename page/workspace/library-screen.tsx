import { useLayoutEffect, useMemo, useRef, type Ref } from 'react';
import type { AssetPaths } from '../domain/records';
import type { PlaybackRequest } from '../domain/playback';
import { scenarioCatalog, type Scenario } from '../scenarios/scenario-catalog';
import { ClientWorkspace } from './client-workspace';
import { cardMedia } from './library';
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

/** The open client's workspace with one card per visible scenario. */
export function LibraryScreen(props: LibraryScreenProps) {
  const { view, assetPaths, selectedScenarioId } = props;
  const cardActions = useStableCardActions(props);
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
      visibleCount={view.visible.length}
      onMainMenu={props.onMainMenu}
      libraryRef={props.libraryRef}
    >
      {view.visible.map((scenario) => {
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
          />
        );
      })}
    </ClientWorkspace>
  );
}

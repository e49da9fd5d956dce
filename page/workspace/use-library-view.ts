import { useMemo, useState } from 'react';
import type { DesktopPatientProgress } from '../domain/records';
import { scenarioCatalog } from '../scenarios/scenario-catalog';
import {
  doneScenarioIds,
  initialFilters,
  libraryCounts,
  progressByScenario,
  visibleScenarios,
  type GoalFilter,
  type LibraryFilters,
  type SortOrder,
  type StatusTab,
} from './library';

/** The library's view state (tab, filters, order, search) and what it derives for a client. */
export function useLibraryView(
  progress: readonly DesktopPatientProgress[],
  clientId: string | null,
) {
  const [filters, setFilters] = useState<LibraryFilters>(initialFilters);
  const [statusTab, setStatusTab] = useState<StatusTab>('todo');
  const [sortOrder, setSortOrder] = useState<SortOrder>('video');
  const [searchText, setSearchText] = useState('');
  const [goalFilter, setGoalFilter] = useState<GoalFilter>('all');

  // Rebuilt only when the records or the open client change, not on every keystroke.
  const doneIds = useMemo(() => doneScenarioIds(progress, clientId), [progress, clientId]);
  const clientRecords = useMemo(() => progressByScenario(progress, clientId), [progress, clientId]);
  const { doneCount, toDoCount } = libraryCounts(doneIds, scenarioCatalog.length);
  // The same list from render to render while nothing it depends on changes: the library
  // tells a settled list from one still being shown by its identity.
  const visible = useMemo(
    () => visibleScenarios(scenarioCatalog, doneIds, { statusTab, searchText, filters, sortOrder }),
    [doneIds, statusTab, searchText, filters, sortOrder],
  );

  return {
    filters,
    setFilters,
    statusTab,
    setStatusTab,
    sortOrder,
    setSortOrder,
    searchText,
    setSearchText,
    goalFilter,
    setGoalFilter,
    clientRecords,
    doneCount,
    toDoCount,
    visible,
  };
}

export type LibraryView = ReturnType<typeof useLibraryView>;

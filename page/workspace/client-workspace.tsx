import { useId, useRef, type ReactNode, type Ref, type RefObject } from 'react';
import { ConfirmDialog } from '../ui/confirm-dialog';
import { ModalFrame } from '../ui/modal-frame';
import { useEscapeToClose, useFocusOnClose } from '../ui/use-escape-to-close';
import {
  ageGroupOptions,
  difficultyOptions,
  emptyResult,
  initialFilters,
  settingOptions,
  showingLine,
  sortOptions,
  speakerOptions,
  goalFilterOptions,
  type ChoiceOption,
  type GoalFilter,
  type LibraryFilters,
  type SortOrder,
  type StatusTab,
} from './library';

export type ClientWorkspaceProps = {
  clientName: string;
  appVersion: string;
  statusTab: StatusTab;
  onSelectTab: (tab: StatusTab) => void;
  toDoCount: number;
  doneCount: number;
  filters: LibraryFilters;
  onFiltersChange: (filters: LibraryFilters) => void;
  sortOrder: SortOrder;
  onSortOrderChange: (order: SortOrder) => void;
  searchText: string;
  onSearchTextChange: (text: string) => void;
  visibleCount: number;
  /** The tab whose list the library shows (it may follow `statusTab` a render later). */
  listedTab?: StatusTab;
  onMainMenu: () => void;
  /** The library section: where "Back to video selection" scrolls to. */
  libraryRef?: Ref<HTMLElement>;
  /** Opens the clinical record's progress report; without it the button is not shown. */
  onOpenReport?: () => void;
  /** Closes the progress report (Escape while it is open). */
  onCloseReport?: () => void;
  /** The progress report region, shown below the top bar while open. */
  report?: ReactNode;
  /** The goal filter ("Goals: all / in progress / mastered"); not shown when absent. */
  goalFilter?: GoalFilter;
  onGoalFilterChange?: (filter: GoalFilter) => void;
  /** One `ScenarioCard` per visible scenario. */
  children: ReactNode;
};

/** The open client's workspace: top bar, status cards, filters and the scenario library. */
export function ClientWorkspace(props: ClientWorkspaceProps) {
  const filterPanelRef = useRef<HTMLElement>(null);
  const reportOpen = props.report != null && props.report !== false;
  useEscapeToClose(reportOpen, props.onCloseReport);
  return (
    <>
      <WorkspaceTopBar {...props} reportOpen={reportOpen} />
      {props.report}
      <StatusCards {...props} />
      <FilterPanel {...props} panelRef={filterPanelRef} />
      <LibrarySection {...props} filterPanelRef={filterPanelRef} />
    </>
  );
}

function WorkspaceTopBar({
  clientName,
  appVersion,
  statusTab,
  onSelectTab,
  onMainMenu,
  onOpenReport,
  reportOpen,
}: ClientWorkspaceProps & { reportOpen: boolean }) {
  // Closing the report ("Close report", Escape) takes the focus back to its button.
  const reportButtonRef = useRef<HTMLButtonElement>(null);
  useFocusOnClose(reportOpen, reportButtonRef);
  const tabButtonClass = (tab: StatusTab) => (statusTab === tab ? undefined : 'secondary-button');
  return (
    <header className="detail-topbar workspace-topbar">
      <div className="workspace-topbar-heading">
        <p className="eyebrow">Client workspace</p>
        <h1 title={clientName}>{clientName}</h1>
        <span className="app-version">Version {appVersion}</span>
      </div>
      <div className="workspace-topbar-actions">
        <button type="button" className="ghost-button" onClick={onMainMenu}>
          Main Menu
        </button>
        <button
          type="button"
          className={tabButtonClass('todo')}
          onClick={() => onSelectTab('todo')}
        >
          Create New Video
        </button>
        <button
          type="button"
          className={tabButtonClass('done')}
          onClick={() => onSelectTab('done')}
        >
          Watch Recorded Videos
        </button>
        {onOpenReport ? (
          <button
            ref={reportButtonRef}
            type="button"
            className="secondary-button"
            onClick={onOpenReport}
          >
            Progress report
          </button>
        ) : null}
      </div>
    </header>
  );
}

function StatusCards({ statusTab, onSelectTab, toDoCount, doneCount }: ClientWorkspaceProps) {
  const statusCardClass = (tab: StatusTab) =>
    `status-card ${tab === 'todo' ? 'todo-status' : 'done-status'}${statusTab === tab ? ' active' : ''}`;
  return (
    <section className="hero card">
      <div className="journey-status-grid">
        <button
          type="button"
          className={statusCardClass('todo')}
          onClick={() => onSelectTab('todo')}
        >
          <span className="status-title">To Do</span>
          <span className="status-count-line">
            <strong>{toDoCount}</strong> videos not done yet
          </span>
          <span className="status-eyebrow">Ready to practice</span>
        </button>
        <button
          type="button"
          className={statusCardClass('done')}
          onClick={() => onSelectTab('done')}
        >
          <span className="status-title">Done</span>
          <span className="status-count-line">
            <strong>{doneCount}</strong> videos completed
          </span>
          <span className="status-eyebrow">Brave moments saved</span>
        </button>
      </div>
    </section>
  );
}

function FilterPanel({
  filters,
  onFiltersChange,
  sortOrder,
  onSortOrderChange,
  searchText,
  onSearchTextChange,
  goalFilter,
  onGoalFilterChange,
  panelRef,
}: ClientWorkspaceProps & { panelRef: Ref<HTMLElement> }) {
  return (
    <section className="card filter-panel" ref={panelRef}>
      <ChoiceField
        label="Speaker"
        options={speakerOptions}
        value={filters.speaker}
        onChange={(speaker) => onFiltersChange({ ...filters, speaker })}
      />
      <ChoiceField
        label="Setting"
        options={settingOptions}
        value={filters.setting}
        onChange={(setting) => onFiltersChange({ ...filters, setting })}
      />
      <ChoiceField
        label="Difficulty"
        options={difficultyOptions}
        value={filters.difficulty}
        onChange={(difficulty) => onFiltersChange({ ...filters, difficulty })}
      />
      <ChoiceField
        label="Age Group"
        options={ageGroupOptions}
        value={filters.ageGroup}
        onChange={(ageGroup) => onFiltersChange({ ...filters, ageGroup })}
      />
      <ChoiceField
        label="Sort"
        options={sortOptions}
        value={sortOrder}
        onChange={(order) => onSortOrderChange(order === 'title' ? 'title' : 'video')}
      />
      <label className="filter-field search-filter">
        <span>Search</span>
        <input
          type="text"
          placeholder="Search title, prompt, or setting"
          value={searchText}
          onChange={(event) => onSearchTextChange(event.target.value)}
        />
      </label>
      {goalFilter && onGoalFilterChange ? (
        <div className="goal-filter">
          <ChoiceField
            label="Goals"
            options={goalFilterOptions}
            value={goalFilter}
            onChange={(value) =>
              onGoalFilterChange(value === 'mastered' || value === 'in-progress' ? value : 'all')
            }
          />
        </div>
      ) : null}
    </section>
  );
}

function LibrarySection({
  statusTab: selectedTab,
  listedTab,
  visibleCount,
  doneCount,
  toDoCount,
  libraryRef,
  children,
  filterPanelRef,
  ...query
}: ClientWorkspaceProps & { filterPanelRef: RefObject<HTMLElement | null> }) {
  const statusTab = listedTab ?? selectedTab;
  const empty = emptyResult(visibleCount, query);
  const clear = (clears: 'filters' | 'search') => {
    if (clears === 'filters') query.onFiltersChange(initialFilters);
    query.onSearchTextChange('');
    // The button goes with the message; the clinician goes on where the list is narrowed.
    const panel = filterPanelRef.current;
    panel?.querySelector<HTMLElement>(clears === 'filters' ? 'select' : 'input')?.focus();
  };
  return (
    <section className="card" ref={libraryRef}>
      <div className="toolbar">
        <div>
          <p className="eyebrow">Scenario library</p>
          <h2>{statusTab === 'done' ? 'Done videos' : 'To Do videos'}</h2>
        </div>
        <p className="muted">
          {showingLine(statusTab, visibleCount, statusTab === 'done' ? doneCount : toDoCount)}
        </p>
      </div>
      <div className="scenario-grid">{children}</div>
      {empty ? (
        <div className="library-empty-result">
          <p>{empty.message}</p>
          <button type="button" className="secondary-button" onClick={() => clear(empty.clears)}>
            {empty.clearLabel}
          </button>
        </div>
      ) : null}
    </section>
  );
}

function ChoiceField({
  label,
  options,
  value,
  onChange,
}: {
  label: string;
  options: readonly ChoiceOption[];
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="filter-field">
      <span>{label}</span>
      <select value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The saved combined video, playing in a full-window overlay; only "Close" closes it. */
export function PlaybackOverlay({
  title,
  src,
  onClose,
}: {
  title: string;
  src: string;
  onClose: () => void;
}) {
  const headingId = useId();
  const closeRef = useRef<HTMLButtonElement>(null);
  return (
    <ModalFrame labelledBy={headingId} cardClassName="playback-card" initialFocusRef={closeRef}>
      <div className="toolbar">
        <div>
          <p className="eyebrow">Combined practice video</p>
          <h2 id={headingId}>{title}</h2>
        </div>
        <button ref={closeRef} type="button" className="secondary-button" onClick={onClose}>
          Close
        </button>
      </div>
      <video className="preview-video" src={src} controls autoPlay playsInline />
    </ModalFrame>
  );
}

/** Asks before one scenario's saved video is deleted. */
export function DeleteSavedVideoDialog({
  title,
  onConfirm,
  onCancel,
}: {
  title: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <ConfirmDialog
      eyebrow="Delete saved video"
      heading={`Delete ${title}?`}
      message="This will remove the saved recording and combined video for this client from this computer."
      confirmLabel="Yes, delete video"
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}

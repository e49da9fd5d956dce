import { useEffect, useRef, useState, type ReactNode } from 'react';
import { groupClientProgressWhenIdle } from '../domain/client-progress';
import type {
  AssetPaths,
  DesktopAppSettings,
  DesktopPatient,
  DesktopPatientProgress,
} from '../domain/records';
import type { FoundVideoOperations, WorkspaceOperations } from '../domain/workspace-operations';
import { ClientManagementScreen, DeleteClientDialog, Sidebar } from '../clients/client-management';
import { useClientForm } from '../clients/use-client-form';
import { YourDataRegion } from '../clients/your-data-region';
import { hostDataBackups } from '../host-access/backup-commands';
import { useScreenFocus } from '../ui/use-screen-focus';
import { useWorkspaceRegion } from './workspace-region-chunk';

export type MainViewProps = WorkspaceOperations &
  Partial<FoundVideoOperations> & {
    patients: DesktopPatient[];
    activePatientId: string | null;
    progress: DesktopPatientProgress[];
    settings: DesktopAppSettings;
    deviceUuid: string | null;
    assetPaths: AssetPaths | null;
    assetLoadWarning: string | null;
    /** Clients whose deletion is under way; their cards stay listed but out of reach. */
    deletingPatientIds?: ReadonlySet<string>;
  };

/** The frame: the shell in its mode, the sidebar and the content area. */
function Frame({
  detailOpen,
  clientOpen,
  workspaceLoaded,
  lastClientId,
  children,
}: {
  detailOpen: boolean;
  clientOpen: boolean;
  /** Whether the workspace's chunk is there: a client opened before it came sees it after. */
  workspaceLoaded: boolean;
  /** The client whose workspace was open last, whose card takes the focus back. */
  lastClientId: string | null;
  children: ReactNode;
}) {
  const workspace = workspaceLoaded ? 'workspace' : 'workspace-loading';
  const screen = detailOpen ? 'level-detail' : clientOpen ? workspace : 'clients';
  useScreenFocus(screen, (from) => returnFocusTarget(from, screen, lastClientId));
  const shellClass = [
    'desktop-shell',
    detailOpen ? 'detail-mode' : null,
    detailOpen || clientOpen ? 'workspace-mode' : null,
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <div className={shellClass}>
      <Sidebar hidden={detailOpen || clientOpen} />
      <main className={detailOpen ? 'content content-detail-mode' : 'content'}>{children}</main>
    </div>
  );
}

/** Where the clinician came from: the scenario's card in the library, the client's card. */
function returnFocusTarget(
  from: string,
  screen: string,
  lastClientId: string | null,
): HTMLElement | null {
  if (from === 'level-detail' && screen === 'workspace') {
    return document.querySelector<HTMLElement>('main .selected-card .scenario-card-button');
  }
  if (screen === 'clients' && lastClientId) {
    const card = [...document.querySelectorAll<HTMLElement>('main [data-client-id]')].find(
      (element) => element.dataset.clientId === lastClientId,
    );
    return card?.querySelector<HTMLElement>('button') ?? null;
  }
  return null;
}

/** The id of the client open now, or else of the one open last. */
function useLastClientId(clientId: string | null): string | null {
  const [last, setLast] = useState(clientId);
  if (clientId !== null && clientId !== last) setLast(clientId);
  return last;
}

function AssetWarning({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <section className="card">
      <p className="eyebrow">Bundled Media Warning</p>
      <p className="muted">{text}</p>
    </section>
  );
}

/** The page's single main view: the frame, client management, the workspace and the overlays. */
export function MainView(props: MainViewProps) {
  const { patients, activePatientId, progress, settings } = props;
  const clientForm = useClientForm(props);
  const activeClient = patients.find((client) => client.id === activePatientId) ?? null;
  useEffect(() => groupClientProgressWhenIdle(progress), [progress]);
  const [detailOpen, setDetailOpen] = useState(false);
  const managerRef = useRef<HTMLElement>(null);
  const lastClientId = useLastClientId(activeClient?.id ?? null);
  const WorkspaceRegion = useWorkspaceRegion(activeClient !== null);
  // Backups need the host: a browser keeps no files to back up.
  const [dataBackups] = useState(hostDataBackups);
  const clientDialog = clientForm.pendingDeletePatient ? (
    <DeleteClientDialog
      client={clientForm.pendingDeletePatient}
      onConfirm={clientForm.confirmDelete}
      onCancel={clientForm.cancelDelete}
    />
  ) : null;
  return (
    <Frame
      detailOpen={detailOpen}
      clientOpen={activeClient !== null}
      workspaceLoaded={WorkspaceRegion !== null}
      lastClientId={lastClientId}
    >
      <AssetWarning text={props.assetLoadWarning} />
      {!detailOpen && !activeClient ? (
        <ClientManagementScreen
          patients={patients}
          progress={progress}
          settings={settings}
          deletingPatientIds={props.deletingPatientIds}
          form={clientForm}
          managerRef={managerRef}
          firstScreenFirst={lastClientId === null}
          onSelectPatient={props.onSelectPatient}
          onUpdateSettings={props.onUpdateSettings}
        />
      ) : null}
      {!detailOpen && !activeClient && dataBackups ? (
        <YourDataRegion backups={dataBackups} />
      ) : null}
      {WorkspaceRegion ? (
        // eslint-disable-next-line react-hooks/static-components -- the chunk's one component, the same from its load on
        <WorkspaceRegion
          {...props}
          activeClient={activeClient}
          detailOpen={detailOpen}
          setDetailOpen={setDetailOpen}
          managerRef={managerRef}
          clientDialog={clientDialog}
        />
      ) : (
        clientDialog
      )}
    </Frame>
  );
}

import type {
  AssetPaths,
  DesktopAppSettings,
  DesktopPatient,
  DesktopPatientProgress,
} from '../host-access/app-state';
import type { WorkspaceOperations } from './workspace-store';

export type MainViewProps = WorkspaceOperations & {
  patients: DesktopPatient[];
  activePatientId: string | null;
  progress: DesktopPatientProgress[];
  settings: DesktopAppSettings;
  deviceUuid: string | null;
  assetPaths: AssetPaths | null;
  assetLoadWarning: string | null;
};

/** Stand-in for the workspace screens: shows what the controller hands over. */
export function MainView({ patients, progress, assetLoadWarning }: MainViewProps) {
  return (
    <div className="desktop-shell">
      <main className="content">
        <section className="card">
          <p className="eyebrow">Ombrevo Desktop</p>
          <p>
            {patients.length} clients, {progress.length} progress records
          </p>
          {assetLoadWarning ? <p role="alert">{assetLoadWarning}</p> : null}
        </section>
      </main>
    </div>
  );
}

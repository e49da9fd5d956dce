import {
  defaultSettings,
  type DesktopAppSettings,
  type DesktopAppState,
  type DesktopPatient,
  type DesktopPatientProgress,
} from '../host-access/app-state';
import { isHostAvailable } from '../host-access/host-bridge';
import {
  deletePatientFromBackups,
  deletePatientLevelMedia,
  deletePatientMediaDirectory,
  deletePatientMediaFiles,
  saveAppState,
  savePatientVideo,
} from '../host-access/host-commands';
import { capturePosterFrame } from '../composer/poster-capture';
import { blobToBase64 } from './blob-to-base64';
import type { PatientForm } from '../domain/records';
import type {
  CompositeSaveOutcome,
  FoundVideo,
  WorkspaceOperations,
} from '../domain/workspace-operations';
import type { TrialStore } from '../domain/trial-store';
import { createPatientRecord, updatePatientRecord } from './client-records';
import {
  findScenarioProgress,
  clientMediaPaths,
  replacedMediaPaths,
  scenarioMediaPaths,
  withCompositeSaved,
  withoutScenarioProgress,
} from './progress-records';

export const COMPOSITE_NOT_SAVED_MESSAGE =
  'The combined video could not be saved to the client media folder.';

type Ref<T> = { current: T };

const ignoreFailure = () => undefined;

/**
 * The committed workspace and its operations. The references always hold the last committed
 * state; every operation builds its commit from them, after its last wait.
 */
export class WorkspaceStore implements WorkspaceOperations {
  readonly patientsRef: Ref<DesktopPatient[]> = { current: [] };
  readonly progressRef: Ref<DesktopPatientProgress[]> = { current: [] };
  readonly activePatientIdRef: Ref<string | null> = { current: null };
  readonly settingsRef: Ref<DesktopAppSettings> = { current: defaultSettings };

  private readonly deletingClientIds = new Set<string>();

  /**
   * `render` receives every committed state to show it; `trials` deletes a client's trials;
   * `showDeletions`, the clients whose deletion is under way, each time that set changes (their
   * cards must not hold the focus).
   */
  constructor(
    private readonly render: (state: DesktopAppState) => void,
    private readonly trials: Pick<TrialStore, 'deletePatientTrials'>,
    private readonly showDeletions: (patientIds: ReadonlySet<string>) => void = () => {},
  ) {}

  /** The references as one state, members in file order. */
  committedState(): DesktopAppState {
    return {
      patients: this.patientsRef.current,
      progress: this.progressRef.current,
      activePatientId: this.activePatientIdRef.current,
      settings: this.settingsRef.current,
    };
  }

  /** Takes over a loaded state without committing it; no client is open afterwards. */
  adoptLoadedState(state: DesktopAppState): DesktopAppState {
    this.patientsRef.current = state.patients;
    this.progressRef.current = state.progress;
    this.activePatientIdRef.current = null;
    this.settingsRef.current = state.settings;
    return this.committedState();
  }

  /** Replaces the committed state, shows it and saves it whole; no rollback when saving fails. */
  commitState(state: DesktopAppState): Promise<void> {
    this.patientsRef.current = state.patients;
    this.progressRef.current = state.progress;
    this.activePatientIdRef.current = state.activePatientId;
    this.settingsRef.current = state.settings;
    const committed = this.committedState();
    this.render(committed);
    return saveAppState(committed);
  }

  private commitChange(change: Partial<DesktopAppState>): Promise<void> {
    return this.commitState({ ...this.committedState(), ...change });
  }

  onCreatePatient = (form: PatientForm): void => {
    const client = createPatientRecord(form);
    this.commitChange({ patients: [client, ...this.patientsRef.current] }).catch(ignoreFailure);
  };

  onSelectPatient = (patientId: string | null): void => {
    this.commitChange({ activePatientId: patientId }).catch(ignoreFailure);
  };

  onUpdatePatient = (patientId: string, form: PatientForm): void => {
    this.commitChange({
      patients: updatePatientRecord(this.patientsRef.current, patientId, form),
    }).catch(ignoreFailure);
  };

  onDeletePatient = (patientId: string): void => {
    this.markDeleting(patientId, true);
    this.deleteClient(patientId)
      .catch(ignoreFailure)
      .finally(() => this.markDeleting(patientId, false));
  };

  private markDeleting(patientId: string, deleting: boolean): void {
    if (deleting) this.deletingClientIds.add(patientId);
    else if (!this.deletingClientIds.delete(patientId)) return;
    this.showDeletions(new Set(this.deletingClientIds));
  }

  private async deleteClient(patientId: string): Promise<void> {
    await deletePatientMediaFiles(clientMediaPaths(this.progressRef.current, patientId));
    // Then whatever else its folder holds: earlier takes, reports.
    await deletePatientMediaDirectory(patientId);
    // The client's trials go with it; when they cannot, the client stays, as for its files.
    await this.trials.deletePatientTrials(patientId);
    const patients = this.patientsRef.current.filter((client) => client.id !== patientId);
    const activePatientId =
      this.activePatientIdRef.current === patientId
        ? (patients[0]?.id ?? null)
        : this.activePatientIdRef.current;
    await this.commitChange({
      patients,
      progress: this.progressRef.current.filter((record) => record.patientId !== patientId),
      activePatientId,
    });
    // Only now: the save just made kept the state that still named the client.
    await deletePatientFromBackups(patientId);
  }

  onDeleteScenarioProgress = async (patientId: string, levelId: number): Promise<void> => {
    const record = findScenarioProgress(this.progressRef.current, patientId, levelId);
    if (!record) return;
    await deletePatientMediaFiles(scenarioMediaPaths(record));
    // Every other take of the scenario too; the client's reports stay (they cover a range).
    await deletePatientLevelMedia(patientId, levelId);
    await this.commitChange({
      progress: withoutScenarioProgress(this.progressRef.current, patientId, levelId),
    });
  };

  onSaveComposite = async (
    patientId: string,
    levelId: number,
    videoBlob: Blob,
    posterBlob: Blob | null,
  ): Promise<CompositeSaveOutcome> => {
    const mimeType = videoBlob.type || 'video/webm';
    const compositePath = await savePatientVideo({
      patientId,
      levelId,
      kind: 'composite',
      mimeType,
      base64Data: await blobToBase64(videoBlob),
    });
    // A host that wrote no file must not be told it did: the earlier video's path would be lost
    // and the clinician would believe the video saved.
    if (!compositePath && isHostAvailable()) throw new Error(COMPOSITE_NOT_SAVED_MESSAGE);

    const poster = posterBlob ?? (await capturePosterFrame(videoBlob).catch(() => null));
    let compositePosterPath: string | null = null;
    if (poster) {
      try {
        compositePosterPath = await savePatientVideo({
          patientId,
          levelId,
          kind: 'composite-poster',
          mimeType: 'image/png',
          base64Data: await blobToBase64(poster),
        });
      } catch {
        compositePosterPath = null;
      }
    }

    const practicedAt = new Date().toISOString();
    const earlier = findScenarioProgress(this.progressRef.current, patientId, levelId);
    await this.commitChange({
      progress: withCompositeSaved(this.progressRef.current, {
        patientId,
        levelId,
        practicedAt,
        compositePath,
        compositeMimeType: mimeType,
        compositePosterPath,
      }),
    });
    // The replaced take goes only once the new one is saved and committed.
    try {
      await deletePatientMediaFiles(
        replacedMediaPaths(earlier, { compositePath, compositePosterPath }),
      );
    } catch {
      return { earlierTakeKept: true };
    }
    return { earlierTakeKept: false };
  };

  /**
   * Records a found video as the scenario's saved combined video, with its own poster or none:
   * an earlier video's poster would show another take.
   */
  onKeepFoundVideo = async (patientId: string, levelId: number, video: FoundVideo) => {
    const progress = withCompositeSaved(this.progressRef.current, {
      patientId,
      levelId,
      practicedAt: video.practicedAt,
      compositePath: video.videoPath,
      compositeMimeType: video.mimeType,
      compositePosterPath: video.posterPath,
    }).map((record) =>
      record.patientId === patientId && record.levelId === levelId
        ? { ...record, compositePosterPath: video.posterPath }
        : record,
    );
    await this.commitChange({ progress });
  };

  onDeleteFoundVideo = (paths: string[]): Promise<void> => deletePatientMediaFiles(paths);

  onUpdateSettings = (settings: DesktopAppSettings): void => {
    this.commitChange({ settings }).catch(ignoreFailure);
  };
}

import type { DesktopPatientProgress } from '../domain/records';
import type { FoundVideoOperations } from '../domain/workspace-operations';
import { SetAsideTakeRegion } from '../recording/set-aside-take-region';
import { canRestoreIn, takeToSetAside } from '../recording/set-aside-takes';
import { UnkeptVideoRegion } from '../recording/unkept-video-region';
import type { RecordingWorkflow } from '../recording/use-recording-workflow';
import { useSetAsideTakes } from '../recording/use-set-aside-takes';
import { useUnkeptVideos } from './use-unkept-videos';

type Options = {
  clientIds: string[];
  clientId: string | null;
  /** The selected scenario, whose level detail shows the offers. */
  scenarioId: number;
  workflow: RecordingWorkflow;
  clientRecords: ReadonlyMap<number, DesktopPatientProgress>;
  operations: Partial<FoundVideoOperations>;
};

/**
 * What the level detail offers back for the selected scenario: a take set aside when the
 * clinician left it, and a video that an interrupted save left unrecorded.
 */
export function useTakeOffers({
  clientIds,
  clientId,
  scenarioId,
  workflow,
  clientRecords,
  operations,
}: Options) {
  const setAside = useSetAsideTakes(clientIds);
  const unkept = useUnkeptVideos(clientId, clientRecords, operations);
  const unkeptVideo = unkept.forScenario(scenarioId);
  const take = setAside.find(clientId, scenarioId);
  const region = (
    <>
      {unkeptVideo ? (
        <UnkeptVideoRegion video={unkeptVideo} onKeep={unkept.keep} onDelete={unkept.remove} />
      ) : null}
      {take ? (
        <SetAsideTakeRegion
          take={take}
          canRestore={canRestoreIn(workflow.state.phase)}
          onRestore={(restored) => {
            if (!canRestoreIn(workflow.currentState().phase)) return;
            workflow.restoreTake(restored);
            setAside.remove(restored);
          }}
          onDiscard={setAside.remove}
        />
      ) : null}
    </>
  );
  return {
    region,
    /** Whether closing the window should ask for a take set aside. */
    holdsSetAsideTake: setAside.holdsAny,
    /** Leaving the scenario resets its workflow at once; an unsaved take is set aside first. */
    setAsideAndReset: () => {
      setAside.keep(takeToSetAside(workflow.currentState(), clientId, scenarioId));
      workflow.resetRecordingWorkflow();
    },
  };
}

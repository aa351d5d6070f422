// Waits in component tests guard against hangs, not speed: a busy two-core machine can take
// seconds for one password derivation, so the default one-second wait would fail sound code.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 15_000 });

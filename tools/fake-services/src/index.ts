// Local fakes of the maker's services, for tests and for trying sync by hand.
export { startFakeServices } from "./server";
export type { FakeServices, FakeServicesOptions, HttpFault, LoggedRequest } from "./server";
export type { DelaySwitch, NamespaceState } from "./syncHub";

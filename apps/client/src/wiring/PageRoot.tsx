import { App } from "../App";
import { bindPageSession } from "./pageSession";
import { PageServicesProvider } from "./PageServicesProvider";

// Importing this binds the page to its space: the entry loads it only after the installation's
// records are mended and the account's token is open.
const services = bindPageSession();

/** The page: every window's screens, with the open space's services handed down. */
export function PageRoot() {
  return (
    <PageServicesProvider services={services}>
      <App />
    </PageServicesProvider>
  );
}

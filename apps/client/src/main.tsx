import { startPage } from "./pageEntry";
import "./ui/theme.css";
import "./ui/common.css";
import "./shell/shell.css";

startPage();

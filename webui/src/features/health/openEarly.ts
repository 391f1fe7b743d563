import { openHealthSocketEarly } from "./earlyHealthSocket";

openHealthSocketEarly();

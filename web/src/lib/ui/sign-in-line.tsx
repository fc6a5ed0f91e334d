import { Link } from "react-router";

/** A signed-out page's one line: the link to the sign-in page, then what signing in is for. */
export function SignInLine({ link, rest }: { link: string; rest: string }) {
  return (
    <p className="text-sm text-zinc-300">
      <Link to="/signin" className="text-white underline">
        {link}
      </Link>{" "}
      {rest}
    </p>
  );
}

// A shared referral address becomes the sign-in page carrying its code.
import { Navigate, useParams } from "react-router";

export default function Referral() {
  const { id } = useParams();
  return <Navigate to={`/signin?ref=${encodeURIComponent(id ?? "")}`} replace />;
}

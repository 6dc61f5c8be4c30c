<html>
<head><title>%%product%% - logged in</title></head>
<body>
<h2 id="loggedin">Logged in</h2>
<p>You are logged in as <b id="who">%%user_name%%</b>.</p>
<p><a id="logout" href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Logout</a></p>
</body>
</html>

<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Test results - %%product%%</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1 id="heading">%%heading%%</h1>
<table id="testrows">
%%rows%%
</table>
<p><a id="back" href="%%action%%?cmd=manager&amp;mkey=%%mkey%%">Back to the manager's page</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>

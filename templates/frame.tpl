<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillpad</title>
%%include%%style.inc%%
</head>
<body class="frames">
<main>
<h1 class="sr">Quillpad</h1>
<iframe id="menu" name="menu" title="Menu" src="%%action%%?cmd=menubar&amp;utoken=%%utoken%%"></iframe>
%%ifdef%%docmd%%<iframe id="main" name="main" title="Mail" src="%%action%%?%%docmd%%"></iframe>%%else%%<iframe id="main" name="main" title="Mail" src="%%action%%?cmd=list&amp;utoken=%%utoken%%"></iframe>%%endif%%
</main>
</body>
</html>
